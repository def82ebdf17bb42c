/**
 * Who a stored entry is for the length of a run, shared with the native side, and the seconds it
 * brought: the page names each session it tracks, the native side each entry it reads from the
 * file. Never written to the file.
 */
export type SessionPiece = [id: string, seconds: number];

/** One tracked session as the native side stores it; times are seconds since the epoch. */
export interface TimeSession {
  start_time: number;
  /** Null (or missing) while the session is open; any number, 0 included, once it has ended. */
  end_time: number | null;
  duration: number;
  /** One piece for a session, one for each session an entry merged; none when not known. */
  pieces?: SessionPiece[];
}

/** The local time record that `load_local_time_data` returns and the save and sync commands take. */
export interface LocalTimeData {
  device_id: string;
  sessions: TimeSession[];
  last_sync: number;
  total_unsync_time: number;
}
