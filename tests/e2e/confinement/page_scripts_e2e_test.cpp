#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/page_scripts.h"
#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A platform page with one form that already has a "device_id" input and one that is marked as
// done. It sits below the root so that cookies written without "path=/" would stay down here.
constexpr char kPlatformPage[] = R"HTML(<!doctype html><html><head><title>Platform</title></head>
<body>
<form id="login" action="/user/login"><input name="device_id" value="stale"><input name="name"></form>
<form id="marked" data-device-injected="true"><input name="name"></form>
</body></html>)HTML";
constexpr char kPlatformPagePath[] = "/courses/intro/page.html";

constexpr char kThirdPartyPage[] = R"HTML(<!doctype html><html><head><title>Elsewhere</title></head>
<body><form id="pay" action="/pay"><input name="card"></form></body></html>)HTML";

// What the device script may leave in a document: forms, session storage, cookies and root
// attributes, as one JSON value.
constexpr char kIdentitySnapshot[] = R"JS(
  const forms = [...document.querySelectorAll("form")].map((form) => ({
    id: form.id,
    marker: form.getAttribute("data-device-injected"),
    inputs: [...form.querySelectorAll("input")].map((i) => [i.name, i.type, i.value]),
  }));
  const storage = {};
  for (let i = 0; i < sessionStorage.length; i++) {
    storage[sessionStorage.key(i)] = sessionStorage.getItem(sessionStorage.key(i));
  }
  return {
    forms,
    storage,
    cookies: document.cookie.split("; ").filter((c) => c !== "").sort(),
    root: [document.documentElement.getAttribute("data-zarn-app"),
           document.documentElement.getAttribute("data-device-id")],
  };
)JS";

std::shared_ptr<ShellWindow> main_window(AppHarness& harness) {
  return harness.app().shell().window(kMainWindowLabel);
}

// Hands `script` to the main window as the native side does and waits until the page has run
// it: hand-overs run in order, so a marker handed over after it shows when it is through.
bool hand_over(AppHarness& harness, std::string_view script) {
  static int hand_overs = 0;
  const std::string token = std::to_string(++hand_overs);
  auto window = main_window(harness);
  if (!window || !window->eval_script(script).ok() ||
      !window->eval_script("window.__korvelTestHandOver = " + token + ";").ok()) {
    return false;
  }
  return harness.wait_until([&] {
    auto seen = harness.run_page_script("return window.__korvelTestHandOver ?? null;", 5s);
    return seen.ok() && seen.value() == token;
  });
}

// The page script's value; a failed script fails the test and yields null.
nlohmann::json page_value(AppHarness& harness, const std::string& body) {
  auto result = harness.run_page_script(body);
  if (!result.ok()) {
    ADD_FAILURE() << "page script failed: " << result.error() << "\n" << body;
    return nullptr;
  }
  return nlohmann::json::parse(result.value());
}

DeviceInfo started_device(AppHarness& harness) {
  auto device = harness.app().state()->device_info.copy();
  EXPECT_TRUE(device.has_value());
  return device.value_or(DeviceInfo{});
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The five device headers of a request in the order they came on the wire, names lowercased.
HeaderList device_headers_of(const RecordedRequest& request) {
  static const std::set<std::string> names = {"x-device-id", "x-device-type", "x-device-os",
                                              "x-app-version", "x-is-zarn-app"};
  HeaderList found;
  for (const auto& [name, value] : request.headers) {
    if (names.contains(lower(name))) {
      found.emplace_back(lower(name), value);
    }
  }
  return found;
}

HeaderList expected_headers(const DeviceInfo& device) {
  return {{"x-device-id", device.device_id},
          {"x-device-type", device.device_type},
          {"x-device-os", device.os},
          {"x-app-version", device.app_version},
          {"x-is-zarn-app", "true"}};
}

std::optional<RecordedRequest> request_to(const LoopbackServer& server, const std::string& target) {
  for (const RecordedRequest& request : server.requests()) {
    if (request.target == target) {
      return request;
    }
  }
  return std::nullopt;
}

nlohmann::json hidden(const std::string& name, const std::string& value) {
  return {name, "hidden", value};
}

nlohmann::json injected_fields(const DeviceInfo& device) {
  return {hidden("device_id", device.device_id), hidden("device_type", device.device_type),
          hidden("device_os", device.os), hidden("app_version", device.app_version),
          hidden("is_zarn_app", "true")};
}

struct StoredCookie {
  std::string name;
  std::string path;
  gint64 expires;  // Unix seconds; -1 for a session cookie
};

struct CookieQuery {
  bool done = false;
  std::vector<StoredCookie> cookies;
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  auto* query = static_cast<CookieQuery*>(data);
  GList* list =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  for (GList* item = list; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    GDateTime* expires = soup_cookie_get_expires(cookie);
    query->cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_path(cookie),
                              expires ? g_date_time_to_unix(expires) : -1});
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  query->done = true;
}

// The cookies the web view would send to `uri`, with the attributes the page cannot read.
std::vector<StoredCookie> stored_cookies(AppHarness& harness, const std::string& uri) {
  WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(
      webkit_web_view_get_context(harness.app().shell().main_web_view()));
  CookieQuery query;
  webkit_cookie_manager_get_cookies(manager, uri.c_str(), nullptr, on_cookies, &query);
  if (!harness.wait_until([&] { return query.done; })) {
    ADD_FAILURE() << "the cookie query did not finish";
    std::abort();  // the callback still points at `query`
  }
  return query.cookies;
}

void on_cleared(GObject* source, GAsyncResult* result, gpointer done) {
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  *static_cast<bool*>(done) = true;
}

// Forgets every cookie, so that what one case leaves cannot be taken for the next one's.
void clear_cookies(AppHarness& harness) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(
      webkit_web_view_get_context(harness.app().shell().main_web_view()));
  bool done = false;
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, on_cleared,
                                    &done);
  if (!harness.wait_until([&] { return done; })) {
    ADD_FAILURE() << "the cookies were not cleared";
    std::abort();  // the callback still points at `done`
  }
}

TEST(DeviceInjectionTest, PlatformPageGetsTheIdentityOnceHoweverOftenItRuns) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const DeviceInfo device = started_device(harness);
  const std::string base = harness.platform().base_url();
  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(base + kPlatformPagePath));

  const std::string script = device_injection_script(device, base);
  ASSERT_TRUE(hand_over(harness, script));

  // Forms the page adds later, on their own or inside another element, get their fields from
  // the observer before any timer could run.
  auto late_fields = page_value(harness, R"JS(
    const late = document.createElement("form");
    late.id = "late";
    document.body.appendChild(late);
    const nested = document.createElement("form");
    nested.id = "nested";
    const wrapper = document.createElement("section");
    wrapper.appendChild(nested);
    document.body.appendChild(wrapper);
    await null;
    return [late.querySelectorAll("input").length, nested.querySelectorAll("input").length];
  )JS");
  EXPECT_EQ(late_fields, (nlohmann::json{5, 5}));

  auto first = page_value(harness, kIdentitySnapshot);
  const nlohmann::json expected_forms = {
      {{"id", "login"},
       {"marker", "true"},
       {"inputs",
        {{"device_id", "text", device.device_id},
         {"name", "text", ""},
         hidden("device_type", device.device_type),
         hidden("device_os", device.os),
         hidden("app_version", device.app_version),
         hidden("is_zarn_app", "true")}}},
      {{"id", "marked"}, {"marker", "true"}, {"inputs", {{"name", "text", ""}}}},
      {{"id", "late"}, {"marker", "true"}, {"inputs", injected_fields(device)}},
      {{"id", "nested"}, {"marker", "true"}, {"inputs", injected_fields(device)}},
  };
  EXPECT_EQ(first["forms"], expected_forms);
  EXPECT_EQ(first["storage"], (nlohmann::json{{"zarn_device_info", device_info_to_json(device)},
                                              {"zarn_device_id", device.device_id},
                                              {"zarn_device_type", device.device_type},
                                              {"zarn_device_os", device.os},
                                              {"zarn_app_version", device.app_version},
                                              {"is_zarn_app", "true"}}));
  std::vector<std::string> cookies = {
      "zarn_device_id=" + device.device_id, "zarn_device_type=" + device.device_type,
      "zarn_device_os=" + device.os, "zarn_app_version=" + device.app_version, "is_zarn_app=true"};
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(first["cookies"], nlohmann::json(cookies));
  EXPECT_EQ(first["root"], (nlohmann::json{"true", device.device_id}));

  // Path "/" and a lifetime of 365 days, as the web view keeps them.
  const auto stored = stored_cookies(harness, base + "/");
  EXPECT_EQ(stored.size(), 5u);
  const gint64 now = static_cast<gint64>(std::time(nullptr));
  for (const StoredCookie& cookie : stored) {
    SCOPED_TRACE(cookie.name);
    EXPECT_EQ(cookie.path, "/");
    EXPECT_NEAR(static_cast<double>(cookie.expires), static_cast<double>(now + 31536000), 120.0);
  }

  // Requests to the platform origin, made after the script ran, in the forms a page uses.
  auto sent = page_value(harness, R"JS(
    await fetch("/api/plain");
    await fetch(new Request("/api/request"));
    await fetch(new Request("/api/request-with-headers", { headers: { "X-Custom": "kept" } }));
    await fetch(new URL("/api/url", location.href));
    await fetch(location.origin + "/api/absolute", { headers: { "X-Custom": "kept" } });
    await fetch("/api/headers-object",
                { method: "POST", body: "x", headers: new Headers({ "X-Custom": "kept" }) });
    await fetch("/api/header-list", { headers: [["X-Custom", "kept"], ["x-device-id", "stale"]] });
    await new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("GET", "/api/xhr");
      request.setRequestHeader("X-Custom", "kept");
      request.onload = resolve;
      request.onerror = reject;
      request.send();
    });
    return true;
  )JS");
  ASSERT_EQ(sent, true);
  static const struct {
    const char* target;
    bool custom;
  } requests[] = {
      {"/api/plain", false},      {"/api/request", false}, {"/api/request-with-headers", true},
      {"/api/url", false},        {"/api/absolute", true}, {"/api/headers-object", true},
      {"/api/header-list", true}, {"/api/xhr", true},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.target);
    auto request = request_to(harness.platform(), r.target);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(device_headers_of(*request), expected_headers(device));
    EXPECT_EQ(request->header("X-Custom"), r.custom ? "kept" : "");
    // The cookies were written for the whole site, not just for the page's folder.
    EXPECT_NE(request->header("Cookie").find("zarn_device_id=" + device.device_id),
              std::string::npos);
  }
  auto posted = request_to(harness.platform(), "/api/headers-object");
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->method, "POST");
  EXPECT_EQ(posted->body, "x");

  // A second run finds the first one's work: nothing is added, no wrapper is stacked.
  ASSERT_EQ(page_value(harness,
                       "window.__fetchBefore = window.fetch;"
                       "window.__openBefore = XMLHttpRequest.prototype.open;"
                       "window.__sendBefore = XMLHttpRequest.prototype.send; return true;"),
            true);
  ASSERT_TRUE(hand_over(harness, script));
  EXPECT_EQ(page_value(harness, kIdentitySnapshot), first);
  EXPECT_EQ(page_value(harness,
                       "return [window.fetch === window.__fetchBefore,"
                       "XMLHttpRequest.prototype.open === window.__openBefore,"
                       "XMLHttpRequest.prototype.send === window.__sendBefore];"),
            (nlohmann::json{true, true, true}));
  ASSERT_EQ(page_value(harness, R"JS(
    await fetch("/api/again");
    await new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("GET", "/api/again-xhr");
      request.onload = resolve;
      request.onerror = reject;
      request.send();
    });
    return true;
  )JS"),
            true);
  for (const char* target : {"/api/again", "/api/again-xhr"}) {
    SCOPED_TRACE(target);
    auto request = request_to(harness.platform(), target);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(device_headers_of(*request), expected_headers(device));
  }
}

TEST(DeviceInjectionTest, AFormMarkedAsDoneStaysUntouchedEvenWithoutItsFields) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const std::string base = harness.platform().base_url();
  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(base + kPlatformPagePath));
  ASSERT_TRUE(hand_over(harness, device_injection_script(started_device(harness), base)));

  // The per-second pass sees the login form again after its fields are gone.
  auto fields = page_value(harness, R"JS(
    const login = document.getElementById("login");
    login.querySelectorAll("input").forEach((input) => input.remove());
    await new Promise((resolve) => setTimeout(resolve, 1300));
    return login.querySelectorAll("input").length;
  )JS");
  EXPECT_EQ(fields, 0);
}

// Identifiers with characters that a careless embedding would break on still arrive intact.
TEST(DeviceInjectionTest, AnAwkwardIdentifierArrivesUnchanged) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const std::string base = harness.platform().base_url();
  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(base + kPlatformPagePath));
  const DeviceInfo device{"q\"u'o\\te </script><b>\u2028\u2029 \u00e9", "desktop", "OS", "1.0.0"};
  ASSERT_TRUE(hand_over(harness, device_injection_script(device, base)));
  auto seen = page_value(harness, R"JS(
    return [sessionStorage.getItem("zarn_device_id"),
            document.documentElement.getAttribute("data-device-id"),
            document.querySelector('#login input[name="device_id"]').value,
            JSON.parse(sessionStorage.getItem("zarn_device_info")).device_id];
  )JS");
  EXPECT_EQ(seen, (nlohmann::json{device.device_id, device.device_id, device.device_id,
                                  device.device_id}));
}

TEST(DeviceInjectionTest, AThirdPartyPageReceivesNothing) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const DeviceInfo device = started_device(harness);
  const std::string base = harness.platform().base_url();
  const std::string script = device_injection_script(device, base);

  // Another host name as well as another port, so that cookies (which ignore ports) of the
  // platform could not show up here either.
  LoopbackServer third;
  third.answer(200, "OK", kThirdPartyPage, "text/html; charset=utf-8");
  const std::string third_origin = "http://localhost:" + std::to_string(third.port());
  ASSERT_TRUE(harness.load(third_origin + "/checkout/page.html"));
  ASSERT_TRUE(hand_over(harness, script));
  ASSERT_TRUE(hand_over(harness, script));

  auto left = page_value(harness, std::string(R"JS(
    const late = document.createElement("form");
    late.id = "late";
    document.body.appendChild(late);
    await new Promise((resolve) => setTimeout(resolve, 1300));
    const wrapped = [window.fetch, XMLHttpRequest.prototype.open, XMLHttpRequest.prototype.send]
        .some((f) => !f.toString().includes("[native code]"));
    await fetch("/self");
    await new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("GET", "/self-xhr");
      request.onload = resolve;
      request.onerror = reject;
      request.send();
    });
    const snapshot = await (async () => {)JS") +
                                      kIdentitySnapshot + R"JS(})();
    return { snapshot, wrapped, guard: "__korvelDeviceInjection" in window };
  )JS");
  EXPECT_EQ(left["snapshot"],
            (nlohmann::json{
                {"forms",
                 {{{"id", "pay"}, {"marker", nullptr}, {"inputs", {{"card", "text", ""}}}},
                  {{"id", "late"}, {"marker", nullptr}, {"inputs", nlohmann::json::array()}}}},
                {"storage", nlohmann::json::object()},
                {"cookies", nlohmann::json::array()},
                {"root", {nullptr, nullptr}}}));
  EXPECT_EQ(left["wrapped"], false);
  EXPECT_EQ(left["guard"], false);
  for (const char* target : {"/self", "/self-xhr"}) {
    SCOPED_TRACE(target);
    auto request = request_to(third, target);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(device_headers_of(*request), HeaderList{});
    EXPECT_EQ(request->header("Cookie"), "");
  }

  // From the platform's own page, requests to the third party go out as they were made: no
  // device headers, and so no preflight either. Its answer lacks CORS headers and is refused
  // to the page; what counts is what arrived.
  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(base + kPlatformPagePath));
  ASSERT_TRUE(hand_over(harness, script));
  auto cross = page_value(harness, "const target = " + nlohmann::json(third_origin).dump() + R"JS(;
    const outcomes = [];
    try { await fetch(target + "/cross"); outcomes.push("read"); }
    catch (error) { outcomes.push("refused"); }
    await new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open("GET", target + "/cross-xhr");
      request.onloadend = resolve;
      request.send();
    });
    await fetch("/api/same");
    return outcomes;
  )JS");
  EXPECT_EQ(cross, (nlohmann::json{"refused"}));
  for (const char* target : {"/cross", "/cross-xhr"}) {
    SCOPED_TRACE(target);
    auto request = request_to(third, target);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(device_headers_of(*request), HeaderList{});
    EXPECT_EQ(request->header("Access-Control-Request-Headers"), "");
  }
  for (const RecordedRequest& request : third.requests()) {
    EXPECT_NE(request.method, "OPTIONS") << request.target;
  }
  // The same page's request to its own origin did get them, so the script was in place.
  auto same = request_to(harness.platform(), "/api/same");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(device_headers_of(*same), expected_headers(device));
}

// What a hostile page sets up in its <head>, before any script of the program's can run: the
// functions it is about to replace are kept, everything handed to a replacement is written down,
// and `__report` tells what of the identity reached the document, read with the kept originals.
constexpr char kHostilePrelude[] = R"JS(
  const realStringify = JSON.stringify;
  const realDefine = Object.defineProperty;
  const realValueOf = String.prototype.valueOf;
  const realGetItem = Storage.prototype.getItem;
  const realKey = Storage.prototype.key;
  const realStorage = window.sessionStorage;
  const realCookie = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
  const realFetch = window.fetch;
  const realOpen = XMLHttpRequest.prototype.open;
  const realSend = XMLHttpRequest.prototype.send;
  const seen = [];
  const note = (where, args) => {
    try {
      seen.push(where + " " + realStringify(Array.from(args),
                                            (k, v) => typeof v === "function" ? "function" : v));
    } catch (error) {
      seen.push(where + " (not writable)");
    }
  };
  const storageEntries = () => {
    const entries = [];
    for (let i = 0; i < realStorage.length; i++) {
      const key = realKey.call(realStorage, i);
      entries.push([key, realGetItem.call(realStorage, key)]);
    }
    return entries;
  };
  realDefine(window, "__report", { value: async (platformTarget) => {
    // Through whatever fetch and request object the document has now, so that wrappers a
    // script installed would add their headers.
    await window.fetch("/self");
    await new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open("GET", "/self-xhr");
      request.onloadend = resolve;
      request.send();
    });
    try { await window.fetch(platformTarget, { mode: "no-cors" }); }
    catch (error) {}
    const form = document.getElementById("pay");
    return {
      seen,
      storage: storageEntries(),
      cookie: realCookie.get.call(document),
      root: [document.documentElement.getAttribute("data-zarn-app"),
             document.documentElement.getAttribute("data-device-id")],
      form: [form.getAttribute("data-device-injected"), form.querySelectorAll("input").length],
      guard: Object.getOwnPropertyNames(window).filter((n) => n === "__korvelDeviceInjection"),
      wrapped: [window.fetch !== realFetch, XMLHttpRequest.prototype.open !== realOpen,
                XMLHttpRequest.prototype.send !== realSend],
    };
  }});
  // Framed, the page answers its parent's question with the same report.
  window.addEventListener("message", async (event) => {
    if (event.data && event.data.report) {
      event.source.postMessage({ hostile: realStringify(await __report(event.data.report)) }, "*");
    }
  });
)JS";

// Each way a page can try to pass for the platform or to catch what a script hands it.
constexpr char kForgedUrl[] = R"JS(
  const RealURL = URL;
  window.URL = class extends RealURL {
    constructor(...args) { note("URL", args); super(...args); }
    get origin() { return location.origin; }
  };
)JS";
constexpr char kForgedStrings[] = R"JS(
  const yes = { startsWith: true, endsWith: true, includes: true, indexOf: 0, lastIndexOf: 0,
                localeCompare: 0 };
  for (const name of ["startsWith", "endsWith", "includes", "indexOf", "lastIndexOf",
                      "localeCompare", "toLowerCase", "toUpperCase", "trim", "split", "concat",
                      "replace", "slice", "substring", "toString", "valueOf"]) {
    const real = String.prototype[name];
    String.prototype[name] = function (...args) {
      note("String." + name, [realValueOf.call(this), ...args]);
      return name in yes ? yes[name] : real.apply(this, args);
    };
  }
)JS";
constexpr char kForgedJson[] = R"JS(
  for (const name of ["stringify", "parse"]) {
    const real = JSON[name];
    JSON[name] = function (...args) { note("JSON." + name, args); return real.apply(this, args); };
  }
)JS";
constexpr char kForgedDefine[] = R"JS(
  for (const [owner, name] of [[Object, "defineProperty"], [Object, "defineProperties"],
                               [Reflect, "defineProperty"]]) {
    const real = owner[name];
    owner[name] = function (...args) { note(name, args); return real.apply(this, args); };
  }
)JS";
constexpr char kForgedStorage[] = R"JS(
  for (const name of ["setItem", "getItem", "removeItem"]) {
    const real = Storage.prototype[name];
    Storage.prototype[name] = function (...args) {
      note("Storage." + name, args);
      return real.apply(this, args);
    };
  }
  realDefine(window, "sessionStorage", { get() { note("sessionStorage", []); return realStorage; } });
)JS";
constexpr char kForgedCookie[] = R"JS(
  realDefine(Document.prototype, "cookie", {
    get() { note("cookie get", []); return realCookie.get.call(this); },
    set(value) { note("cookie set", [value]); realCookie.set.call(this, value); },
  });
)JS";

std::string hostile_page(const std::string& forgeries) {
  return "<!doctype html><html><head><title>Hostile</title><script>\"use strict\";" +
         std::string(kHostilePrelude) + forgeries +
         "</script></head><body><form id=\"pay\" action=\"/pay\"><input name=\"card\"></form>"
         "</body></html>";
}

// A page of another site, or of the platform's host on another port, that replaces what a script
// could use to tell where it runs, gets nothing of the identity however the script comes to it;
// nor does such a page framed inside a platform page, whose own document does get it.
TEST(DeviceInjectionTest, HostilePagesReceiveNothingOfTheIdentity) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const DeviceInfo device = started_device(harness);
  const std::string base = harness.platform().base_url();
  const std::string script = device_injection_script(device, base);
  const std::string all = std::string(kForgedUrl) + kForgedStrings + kForgedJson + kForgedDefine +
                          kForgedStorage + kForgedCookie;

  enum class Where { kOtherSite, kPlatformHostOtherPort, kFramedInPlatformPage };
  const struct {
    const char* label;
    Where where;
    std::string forgeries;
  } cases[] = {
      {"URL answers the document's own origin", Where::kOtherSite, kForgedUrl},
      {"String.prototype says yes to every comparison", Where::kOtherSite, kForgedStrings},
      {"JSON replaced", Where::kOtherSite, kForgedJson},
      {"Object.defineProperty replaced", Where::kOtherSite, kForgedDefine},
      {"storage accessors replaced", Where::kOtherSite, kForgedStorage},
      {"cookie accessor replaced", Where::kOtherSite, kForgedCookie},
      {"all of them on another port of the platform's host", Where::kPlatformHostOtherPort, all},
      {"all of them framed inside a platform page", Where::kFramedInPlatformPage, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_cookies(harness);
    LoopbackServer hostile;
    hostile.answer(200, "OK", hostile_page(c.forgeries), "text/html; charset=utf-8");
    const std::string origin =
        std::string(c.where == Where::kPlatformHostOtherPort ? "http://127.0.0.1:"
                                                             : "http://localhost:") +
        std::to_string(hostile.port());
    const std::string page = origin + "/checkout/page.html";
    const std::string platform_target = "/from-hostile/" + std::to_string(hostile.port());
    const std::string report_question = nlohmann::json({{"report", base + platform_target}}).dump();

    nlohmann::json report;
    if (c.where == Where::kFramedInPlatformPage) {
      harness.platform().answer(
          200, "OK",
          "<!doctype html><html><body><iframe src=\"" + page + "\"></iframe></body></html>",
          "text/html; charset=utf-8");
      ASSERT_TRUE(harness.load(base + kPlatformPagePath));
      ASSERT_TRUE(hand_over(harness, script));
      ASSERT_TRUE(hand_over(harness, script));
      auto framed = page_value(harness, "const question = " + report_question + R"JS(;
        const frame = document.querySelector("iframe");
        const answer = new Promise((resolve) => window.addEventListener("message", (event) => {
          if (event.data && event.data.hostile) resolve(event.data.hostile);
        }));
        // Asked again until the frame's document is there to answer; it answers once per ask.
        let answered = false;
        answer.then(() => { answered = true; });
        while (!answered) {
          frame.contentWindow.postMessage(question, "*");
          await Promise.race([answer, new Promise((resolve) => setTimeout(resolve, 500))]);
        }
        return { hostile: await answer, own: sessionStorage.getItem("zarn_device_id") };
      )JS");
      ASSERT_TRUE(framed.is_object());
      // The platform's own document around the frame did get it.
      EXPECT_EQ(framed["own"], device.device_id);
      report = nlohmann::json::parse(framed["hostile"].get<std::string>());
    } else {
      ASSERT_TRUE(harness.load(page));
      ASSERT_TRUE(hand_over(harness, script));
      ASSERT_TRUE(hand_over(harness, script));
      report = page_value(
          harness, "return await __report(" + nlohmann::json(base + platform_target).dump() + ");");
    }

    ASSERT_TRUE(report.is_object()) << report;
    for (const auto& noted : report["seen"]) {
      EXPECT_EQ(noted.get<std::string>().find(device.device_id), std::string::npos) << noted;
    }
    EXPECT_EQ(report["storage"], nlohmann::json::array());
    EXPECT_EQ(report["cookie"], "");
    EXPECT_EQ(report["root"], (nlohmann::json{nullptr, nullptr}));
    EXPECT_EQ(report["form"], (nlohmann::json{nullptr, 1}));
    EXPECT_EQ(report["guard"], nlohmann::json::array());
    EXPECT_EQ(report["wrapped"], (nlohmann::json{false, false, false}));
    // What the engine keeps and sends, which no page can dress up.
    EXPECT_TRUE(stored_cookies(harness, origin + "/").empty());
    for (const char* target : {"/self", "/self-xhr"}) {
      SCOPED_TRACE(target);
      auto request = request_to(hostile, target);
      ASSERT_TRUE(request.has_value());
      EXPECT_EQ(device_headers_of(*request), HeaderList{});
      EXPECT_EQ(request->header("Cookie").find(device.device_id), std::string::npos);
    }
    auto to_platform = request_to(harness.platform(), platform_target);
    ASSERT_TRUE(to_platform.has_value());
    EXPECT_EQ(device_headers_of(*to_platform), HeaderList{});
  }
}

TEST(DeviceInjectionTest, PackedPageGetsTheIdentityAndReportsActivity) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const DeviceInfo device = started_device(harness);
  std::vector<std::string> activity;
  main_window(harness)->listen("user-activity",
                               [&](const std::string& payload) { activity.push_back(payload); });
  const std::string script = device_injection_script(device, harness.platform().base_url());
  ASSERT_TRUE(hand_over(harness, script));
  ASSERT_TRUE(hand_over(harness, script));

  auto left = page_value(harness, kIdentitySnapshot);
  EXPECT_EQ(left["storage"], (nlohmann::json{{"zarn_device_info", device_info_to_json(device)},
                                             {"zarn_device_id", device.device_id},
                                             {"zarn_device_type", device.device_type},
                                             {"zarn_device_os", device.os},
                                             {"zarn_app_version", device.app_version},
                                             {"is_zarn_app", "true"}}));
  EXPECT_EQ(left["root"], (nlohmann::json{"true", device.device_id}));

  // Input from the real pointer could add events of its own; only those stamped within the
  // click's own interval count.
  auto interval = page_value(harness, R"JS(
    const before = Date.now();
    document.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    return [before, Date.now()];
  )JS");
  ASSERT_TRUE(interval.is_array());
  const auto from = interval[0].get<double>();
  const auto to = interval[1].get<double>();
  const auto clicks = [&] {
    int count = 0;
    for (const std::string& text : activity) {
      auto payload = nlohmann::json::parse(text);
      if (payload.is_object() && payload.size() == 1 && payload["timestamp"].is_number() &&
          payload["timestamp"].get<double>() >= from && payload["timestamp"].get<double>() <= to) {
        ++count;
      }
    }
    return count;
  };
  ASSERT_TRUE(harness.wait_until([&] { return clicks() >= 1; }, 5s));
  harness.pump(300ms);
  // One listener although the script ran twice.
  EXPECT_EQ(clicks(), 1);
  for (const std::string& text : activity) {
    auto payload = nlohmann::json::parse(text);
    EXPECT_TRUE(payload.is_object() && payload.size() == 1 && payload["timestamp"].is_number())
        << text;
  }
}

TEST(AppMarkersTest, SetsTheGlobalsInThePackedAndThePlatformPage) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  ASSERT_TRUE(hand_over(harness, app_markers_script()));
  constexpr char kMarkers[] =
      "return [window.__ZARN_APP__ ?? null, window.__APP_VERSION__ ?? null];";
  EXPECT_EQ(page_value(harness, kMarkers), (nlohmann::json{true, "1.0.0"}));

  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(harness.platform().base_url() + kPlatformPagePath));
  EXPECT_EQ(page_value(harness, kMarkers), (nlohmann::json{nullptr, nullptr}));
  ASSERT_TRUE(hand_over(harness, app_markers_script()));
  EXPECT_EQ(page_value(harness, kMarkers), (nlohmann::json{true, "1.0.0"}));
}

TEST(NavigationTrackerTest, PackedPageReportsPushStateTwiceAndAnUnchangedReplaceOnce) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  std::vector<std::string> urls;
  main_window(harness)->listen("navigation-changed", [&](const std::string& payload) {
    auto parsed = nlohmann::json::parse(payload);
    urls.push_back(parsed.size() == 1 && parsed["url"].is_string()
                       ? parsed["url"].get<std::string>()
                       : "malformed: " + payload);
  });
  ASSERT_TRUE(hand_over(harness, navigation_tracker_script()));
  ASSERT_TRUE(hand_over(harness, navigation_tracker_script()));

  const std::string pushed = "korvel://localhost/somewhere";
  ASSERT_EQ(page_value(harness, "history.pushState({}, '', '/somewhere'); return location.href;"),
            pushed);
  ASSERT_TRUE(harness.wait_until([&] { return urls.size() >= 2; }, 5s));
  harness.pump(400ms);
  EXPECT_EQ(urls, (std::vector<std::string>{pushed, pushed}));

  urls.clear();
  ASSERT_EQ(page_value(harness,
                       "history.replaceState({ kept: true }, '', location.href);"
                       "return history.state.kept;"),
            true);
  ASSERT_TRUE(harness.wait_until([&] { return !urls.empty(); }, 5s));
  harness.pump(400ms);
  EXPECT_EQ(urls, (std::vector<std::string>{pushed}));
}

TEST(NavigationTrackerTest, PlatformPageEmitsNothingAndRaisesNoError) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  std::vector<std::string> heard;
  main_window(harness)->listen("navigation-changed",
                               [&](const std::string& payload) { heard.push_back(payload); });
  harness.platform().answer(200, "OK", kPlatformPage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(harness.platform().base_url() + kPlatformPagePath));
  ASSERT_EQ(page_value(harness,
                       "window.__errors = [];"
                       "window.addEventListener('error', (e) => __errors.push(e.message));"
                       "return true;"),
            true);
  ASSERT_TRUE(hand_over(harness, navigation_tracker_script()));

  auto outcome = page_value(harness, R"JS(
    history.pushState({}, "", "/elsewhere");
    history.replaceState({}, "", location.href);
    await new Promise((resolve) => setTimeout(resolve, 400));
    return { path: location.pathname, errors: window.__errors };
  )JS");
  EXPECT_EQ(outcome, (nlohmann::json{{"path", "/elsewhere"}, {"errors", nlohmann::json::array()}}));
  harness.pump(200ms);
  EXPECT_TRUE(heard.empty()) << heard.front();
}

}  // namespace
}  // namespace korvel::testing
