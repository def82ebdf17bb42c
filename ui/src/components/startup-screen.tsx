export function StartupScreen() {
  return (
    <div className="premium-app">
      <div
        className="auth-container"
        style={{
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "center",
          height: "100vh",
          padding: "20px",
        }}
      >
        <div className="loading-spinner" />
        <p>Initializing secure app...</p>
      </div>
    </div>
  );
}
