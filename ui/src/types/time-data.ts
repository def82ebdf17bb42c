/** One tracked session as the native side stores it; times are seconds since the epoch. */
export interface TimeSession {
  start_time: number;
  /** Null while the session is open. */
  end_time: number | null;
  duration: number;
}

/** The local time record that `load_local_time_data` returns and the save and sync commands take. */
export interface LocalTimeData {
  device_id: string;
  sessions: TimeSession[];
  last_sync: number;
  total_unsync_time: number;
}
