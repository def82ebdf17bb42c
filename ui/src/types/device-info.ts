/** The record that `get_device_info` returns. */
export interface DeviceInfo {
  device_id: string;
  device_type: string;
  os: string;
  app_version: string;
}
