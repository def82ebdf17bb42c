#pragma once

namespace korvel {

// The script world that alone can reach the native message handler. The page's own world cannot
// see the handler; it talks to this world through DOM events carrying JSON text.
inline constexpr char kBridgeWorld[] = "korvel-bridge";
inline constexpr char kBridgeHandler[] = "korvel";

// Defined by the bridge script in its world: hands one event's detail text to the page.
inline constexpr char kDeliverEventFunction[] = "__korvelDeliverEvent";

// Runs in the bridge world of the packed page's top frame only. A call arrives as the event
// "korvel:invoke" whose detail is {"id","cmd","args","options"} as JSON text; cancelling it tells
// the page that a bridge is there. The answer goes back as "korvel:reply" with
// {"id","ok":true,"value"} or {"id","ok":false,"error"}. "korvel:emit" carries
// {"event","payload"} and gets no answer. An application event for a listener that the page
// registered arrives as "korvel:event" with {"event","id","handler","payload"}; the shell hands
// it to kDeliverEventFunction, which exists only where this script runs.
inline constexpr char kBridgeScript[] = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.korvel;
  const reply = (detail) => {
    window.dispatchEvent(new CustomEvent("korvel:reply", { detail }));
  };
  window.addEventListener("korvel:invoke", (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let id;
    try {
      id = JSON.stringify(JSON.parse(event.detail).id ?? null);
    } catch (_) {
      return;
    }
    event.preventDefault();
    handler.postMessage("invoke\n" + event.detail).then(
      (value) => reply('{"id":' + id + ',"ok":true,"value":' + value + "}"),
      (error) => reply(JSON.stringify({
        id: JSON.parse(id),
        ok: false,
        error: String(error && error.message !== undefined ? error.message : error),
      })));
  });
  // Globals of this world are not visible to the page's own scripts.
  window.__korvelDeliverEvent = (detail) => {
    window.dispatchEvent(new CustomEvent("korvel:event", { detail }));
  };
  window.addEventListener("korvel:emit", (event) => {
    if (typeof event.detail === "string") {
      handler.postMessage("emit\n" + event.detail).catch(() => {});
    }
  });
})();)JS";

}  // namespace korvel
