#include "device/page_scripts.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "base/web_origin.h"
#include "config/app_config.h"

namespace korvel {
namespace {

// The placeholders are replaced by JavaScript literals when the script is built.
constexpr std::string_view kDeviceInfoSlot = "@DEVICE_INFO@";
constexpr std::string_view kPageOriginSlot = "@PAGE_ORIGIN@";
constexpr std::string_view kPlatformOriginSlot = "@PLATFORM_ORIGIN@";
constexpr std::string_view kAppVersionSlot = "@APP_VERSION@";

constexpr std::string_view kDeviceInjectionTemplate = R"JS((function () {
  "use strict";
  const deviceInfo = @DEVICE_INFO@;
  // Whose document this is, decided before anything of the page's is touched: `location` and its
  // `origin` are unforgeable, and a strict comparison with literals calls no function that a
  // page could have replaced (as it can replace URL, String.prototype, JSON or the accessors).
  // The identity is for the packed page and the platform's own pages only; a site the platform
  // links to (a payment provider, a video host) must learn nothing of it.
  const documentOrigin = location.origin;
  if (documentOrigin !== @PAGE_ORIGIN@ && documentOrigin !== @PLATFORM_ORIGIN@) {
    return;
  }
  const platformOrigin = @PLATFORM_ORIGIN@;

  // The script comes back every few seconds. The first run leaves its state here, so later runs
  // rewrite the identity but do not stack wrappers, listeners, observers or timers.
  let state = window.__korvelDeviceInjection;
  const firstRun = state === undefined;
  if (firstRun) {
    state = { device: deviceInfo, observer: null };
    Object.defineProperty(window, "__korvelDeviceInjection", { value: state });
  }
  state.device = deviceInfo;

  try {
    sessionStorage.setItem("zarn_device_info", JSON.stringify(deviceInfo));
    sessionStorage.setItem("zarn_device_id", deviceInfo.device_id);
    sessionStorage.setItem("zarn_device_type", deviceInfo.device_type);
    sessionStorage.setItem("zarn_device_os", deviceInfo.os);
    sessionStorage.setItem("zarn_app_version", deviceInfo.app_version);
    sessionStorage.setItem("is_zarn_app", "true");
  } catch (error) {
    console.error("SessionStorage error:", error);
  }

  const cookies = [
    ["zarn_device_id", deviceInfo.device_id],
    ["zarn_device_type", deviceInfo.device_type],
    ["zarn_device_os", deviceInfo.os],
    ["zarn_app_version", deviceInfo.app_version],
    ["is_zarn_app", "true"],
  ];
  for (const [name, value] of cookies) {
    document.cookie = name + "=" + value + "; path=/; max-age=31536000";
  }

  // Installed functions outlive this run, so they read the identity from the shared state.
  const formFields = () => [
    ["device_id", state.device.device_id],
    ["device_type", state.device.device_type],
    ["device_os", state.device.os],
    ["app_version", state.device.app_version],
    ["is_zarn_app", "true"],
  ];

  const injectIntoForm = (form) => {
    if (!form || form.hasAttribute("data-device-injected")) {
      return;
    }
    for (const [name, value] of formFields()) {
      const existing = form.querySelector('input[name="' + name + '"]');
      if (existing) {
        existing.value = value;
      } else {
        const input = document.createElement("input");
        input.type = "hidden";
        input.name = name;
        input.value = value;
        form.appendChild(input);
      }
    }
    form.setAttribute("data-device-injected", "true");
    console.log("Device info injected into form:",
                form.id || form.className || form.action || "form");
  };

  const injectIntoAllForms = () => {
    const forms = document.querySelectorAll("form");
    forms.forEach(injectIntoForm);
    console.log(`Injected device info into ${forms.length} forms`);
  };

  injectIntoAllForms();
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", injectIntoAllForms, { once: true });
  }

  // A run before the body exists leaves the observer to a later run.
  if (document.body && state.observer === null) {
    state.observer = new MutationObserver((mutations) => {
      let injected = false;
      for (const mutation of mutations) {
        for (const node of mutation.addedNodes) {
          if (node instanceof HTMLFormElement) {
            injectIntoForm(node);
            injected = true;
          } else if (node instanceof Element) {
            for (const form of node.querySelectorAll("form")) {
              injectIntoForm(form);
              injected = true;
            }
          }
        }
      }
      if (injected) {
        console.log("Injected device info into dynamically added forms");
      }
    });
    state.observer.observe(document.body, { childList: true, subtree: true });
  }

  const deviceHeaders = () => [
    ["X-Device-ID", state.device.device_id],
    ["X-Device-Type", state.device.device_type],
    ["X-Device-OS", state.device.os],
    ["X-App-Version", state.device.app_version],
    ["X-Is-Zarn-App", "true"],
  ];

  // Requests to any other origin go out untouched: custom headers would tell a third party who
  // the device is and would turn its simple requests into preflighted ones.
  const targetsPlatform = (address) => {
    try {
      return new URL(address, document.baseURI).origin === platformOrigin;
    } catch (error) {
      return false;
    }
  };

  const emit = (event, payload) => {
    // Only the packed page's bridge listens; elsewhere the event reaches no one.
    window.dispatchEvent(new CustomEvent("korvel:emit", {
      detail: JSON.stringify({ event, payload }),
    }));
  };

  if (firstRun) {
    // The request gets its headers as a list of pairs: a list keeps its order on the wire,
    // while a Headers object would send them sorted and lowercased.
    const deviceHeaderNames = new Set(deviceHeaders().map(([name]) => name.toLowerCase()));
    const otherHeaders = (given) => {
      if (given === undefined) {
        return [];
      }
      const pairs = typeof given[Symbol.iterator] === "function"
                        ? Array.from(given, (pair) => Array.from(pair))
                        : Object.entries(given);
      return pairs.filter(([name]) => !deviceHeaderNames.has(String(name).toLowerCase()));
    };

    const originalFetch = window.fetch;
    window.fetch = function (resource, options) {
      const address = resource instanceof Request ? resource.url : String(resource);
      if (!targetsPlatform(address)) {
        return originalFetch.apply(this, arguments);
      }
      let init;
      try {
        // Headers given in the options replace those of a Request, as fetch itself treats them.
        const given = options !== undefined && options !== null && options.headers !== undefined
                          ? options.headers
                          : resource instanceof Request ? resource.headers : undefined;
        // The caller's options stay unchanged; the copy reads all other members through them.
        init = options !== undefined && options !== null ? Object.create(options) : {};
        init.headers = [...otherHeaders(given), ...deviceHeaders()];
      } catch (error) {
        // Options fetch cannot read either: let fetch reject them in its own way.
        return originalFetch.apply(this, arguments);
      }
      return originalFetch.call(this, resource, init);
    };

    // The target is known at open and the headers can only be set between open and send; a
    // request object opened again is judged by its new target.
    const platformRequests = new WeakMap();
    const originalOpen = XMLHttpRequest.prototype.open;
    const originalSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.open = function (method, url) {
      const result = originalOpen.apply(this, arguments);
      platformRequests.set(this, targetsPlatform(String(url)));
      return result;
    };
    XMLHttpRequest.prototype.send = function () {
      if (platformRequests.get(this) === true) {
        for (const [name, value] of deviceHeaders()) {
          this.setRequestHeader(name, value);
        }
      }
      return originalSend.apply(this, arguments);
    };

    for (const type of ["click", "keypress", "scroll", "touchstart", "mousemove"]) {
      document.addEventListener(type, () => {
        emit("user-activity", { timestamp: Date.now() });
      }, { passive: true });
    }
  }

  if (document.documentElement) {
    document.documentElement.setAttribute("data-zarn-app", "true");
    document.documentElement.setAttribute("data-device-id", deviceInfo.device_id);
  }

  if (firstRun) {
    setInterval(injectIntoAllForms, 1000);
  }

  console.log("Persistent device injection complete:", deviceInfo);
})();
)JS";

constexpr std::string_view kAppMarkersTemplate = R"JS((function () {
  "use strict";
  window.__ZARN_APP__ = true;
  window.__APP_VERSION__ = @APP_VERSION@;
})();
)JS";

// Two sources feed the same event. The 100 ms poll also sees changes made without a history call,
// such as a fragment link, but reports only when the address differs from lastUrl. The wrapped
// pushState and replaceState report 10 ms after a call, even when the address stays the same; a
// call that throws reports nothing.
constexpr std::string_view kNavigationTrackerScript = R"JS((function () {
  "use strict";
  // One tracker per document; a second would double every event.
  if (window.__korvelNavigationTracker !== undefined) {
    return;
  }
  Object.defineProperty(window, "__korvelNavigationTracker", { value: true });

  const emitNavigation = (url) => {
    // Only the packed page's bridge listens; elsewhere the event reaches no one.
    window.dispatchEvent(new CustomEvent("korvel:emit", {
      detail: JSON.stringify({ event: "navigation-changed", payload: { url } }),
    }));
  };

  let lastUrl = location.href;
  setInterval(() => {
    if (location.href !== lastUrl) {
      lastUrl = location.href;
      emitNavigation(lastUrl);
    }
  }, 100);

  for (const name of ["pushState", "replaceState"]) {
    const original = history[name];
    history[name] = function () {
      const result = original.apply(this, arguments);
      setTimeout(() => emitNavigation(location.href), 10);
      return result;
    };
  }
})();
)JS";

// JSON is valid JavaScript, except that older engines reject raw U+2028 and U+2029 in string
// literals. "</" is escaped too, so the text stays harmless should it ever sit in an HTML page.
// Outside strings JSON is plain ASCII without "<", so every replacement lands inside a string.
std::string json_as_js_literal(const std::string& json) {
  std::string literal;
  // A lower bound only: U+2028 grows from three bytes to six and "</" from two to three.
  literal.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // compare shortens its range at the end of the text, so the last bytes compare unequal and
    // nothing is read past the end.
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
      literal += "\\u2028";
      // Two here and one from the loop step over the three UTF-8 bytes of the character.
      i += 2;
    } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      literal += "\\u2029";
      i += 2;
    } else if (json.compare(i, 2, "</") == 0) {
      // JavaScript reads "\/" in a string as a plain "/", so the value the script sees is
      // unchanged.
      literal += "<\\/";
      i += 1;
    } else {
      literal += json[i];
    }
  }
  return literal;
}

std::string string_as_js_literal(std::string_view text) {
  // dump adds the surrounding quotes and escapes what needs it, so a"b becomes "a\"b"; bytes that
  // are not UTF-8 turn into U+FFFD instead of throwing.
  return json_as_js_literal(nlohmann::json(std::string(text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string device_json_or_empty(const DeviceInfo& device) {
  try {
    return device_info_to_json(device);
  } catch (const nlohmann::json::exception&) {
    // An empty object keeps the script parseable: its members read as undefined. An empty string
    // would leave "const deviceInfo = ;", a syntax error that stops the whole script.
    return "{}";
  }
}

struct Slot {
  // A view, so the text must outlive the slot. It must not be empty either: an empty name matches
  // everywhere without moving fill_slots forward, and its loop would never end.
  std::string_view name;
  std::string value;
};

// One pass over the template, so that a value that happens to contain a slot's name is
// never filled in again.
std::string fill_slots(std::string_view text, const std::vector<Slot>& slots) {
  std::string filled;
  filled.reserve(text.size() + 256);
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    // The first match in list order wins, so a name that begins another has to come after it.
    for (const Slot& slot : slots) {
      if (text.substr(i, slot.name.size()) == slot.name) {
        filled += slot.value;
        // In "= @PAGE_ORIGIN@;" the slot is found at 2 and is 13 characters long, so copying goes
        // on at 15, the semicolon.
        i += slot.name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      filled += text[i++];
    }
  }
  return filled;
}

// The platform's origin as the page reports its own; an address with no web origin stands for
// none, as "null" is the origin of opaque documents and must not match them.
std::string platform_literal(std::string_view base_url) {
  return web_origin(base_url).value_or("no platform origin");
}

}  // namespace

std::string device_injection_script(const DeviceInfo& device, std::string_view platform_origin) {
  return fill_slots(
      kDeviceInjectionTemplate,
      {
          {kDeviceInfoSlot, json_as_js_literal(device_json_or_empty(device))},
          {kPageOriginSlot, string_as_js_literal(kPageOrigin)},
          {kPlatformOriginSlot, string_as_js_literal(platform_literal(platform_origin))},
      });
}

std::string_view app_markers_script() {
  static const std::string script = fill_slots(
      kAppMarkersTemplate, {{kAppVersionSlot, string_as_js_literal(kReportedAppVersion)}});
  return script;
}

// The tracker's own guard makes a repeated run in one document do nothing.
std::string_view navigation_tracker_script() {
  return kNavigationTrackerScript;
}

}  // namespace korvel
