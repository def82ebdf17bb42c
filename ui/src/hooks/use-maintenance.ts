import { useCallback, useRef } from "react";
import { invokeCommand } from "../lib/native-bridge";

export interface MaintenanceActions {
  handleClearCache: () => Promise<void>;
  handleClearLocalStorage: () => Promise<void>;
}

interface MaintenanceDeps {
  setStatusMessage: (text: string) => void;
  initTimeTracking: () => Promise<void>;
  /** Stores the open session before the page reloads; never rejects, bounds its own wait. */
  saveBeforeLeaving: () => Promise<void>;
  /** Runs clear_local_storage so that no save under way can bring the old record back. */
  discardLocalRecord: () => Promise<void>;
}

/** The panel's two clearing actions; each asks first and never rejects. */
export function useMaintenance(deps: MaintenanceDeps): MaintenanceActions {
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const handleClearCache = useCallback(async () => {
    if (!window.confirm("This will clear all cached data and reload the app. Continue?")) return;
    await depsRef.current.saveBeforeLeaving();
    try {
      // The command reloads the page, so this document may be gone before it answers.
      await invokeCommand("clear_app_cache");
      depsRef.current.setStatusMessage("✅ Cache cleared successfully");
    } catch (error) {
      console.error("Failed to clear cache:", error);
      depsRef.current.setStatusMessage("❌ Failed to clear cache");
    }
  }, []);

  const handleClearLocalStorage = useCallback(async () => {
    const question = "This will clear all local data including unsaved time tracking. Continue?";
    if (!window.confirm(question)) return;
    try {
      await depsRef.current.discardLocalRecord();
    } catch (error) {
      console.error("Failed to clear local storage:", error);
      depsRef.current.setStatusMessage("❌ Failed to clear local storage");
      return;
    }
    depsRef.current.setStatusMessage("✅ Local storage cleared");
    await depsRef.current.initTimeTracking();
  }, []);

  return { handleClearCache, handleClearLocalStorage };
}
