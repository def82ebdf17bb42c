/** Shown while the web view is being handed over to a platform page. */
export function ExternalLoading() {
  return (
    <div className="external-content-container">
      <div className="loading-overlay">
        <div className="loading-spinner" />
        <p>Loading secure content...</p>
      </div>
    </div>
  );
}
