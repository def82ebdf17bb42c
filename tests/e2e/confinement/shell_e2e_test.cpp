/*
 * Exercises the application's shell end to end: the packed page and its policy, the command and
 * event bridge, the local file scheme and the main window. Each test starts its own application
 * through the harness and waits until the page is up before touching it. Most then run script in
 * the loaded page and compare the JSON text it returns with files, native listeners or fixed
 * answers. Tests about foreign documents or refused files navigate or embed first, then look at
 * what the page could see.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "data_folder/resource_folder.h"
#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

// Script results arrive as JSON text, so a returned string still carries its quotes and escapes;
// this takes off that one layer. A result that is not a string throws, which fails the test
// instead of comparing wrongly.
std::string json_string(const std::string& json_text) {
  return nlohmann::json::parse(json_text).get<std::string>();
}

TEST(PackedPageTest, DocumentScriptStyleAndIconLoadUnderThePolicy) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The page fetches its own address again because script cannot read the response headers of the
  // document it is running in. A missing style sheet gives 0 rules rather than an exception, so
  // the failure appears in the check on the count.
  auto facts = harness.run_page_script(R"JS(
    const answer = await fetch("/");
    const icon = document.querySelector('link[rel="icon"]');
    const iconAnswer = await fetch(icon.getAttribute("href"));
    const sheet = [...document.styleSheets].find((s) => s.href && s.href.includes("/assets/"));
    return {
      origin: location.origin,
      title: document.title,
      policy: answer.headers.get("content-security-policy"),
      type: answer.headers.get("content-type"),
      rendered: document.getElementById("root").children.length > 0,
      styleRules: sheet ? sheet.cssRules.length : 0,
      iconType: iconAnswer.headers.get("content-type"),
      iconStatus: iconAnswer.status,
    };
  )JS");
  ASSERT_TRUE(facts.ok()) << facts.error();
  auto page = nlohmann::json::parse(*facts);
  EXPECT_EQ(page["origin"], "korvel://localhost");
  EXPECT_EQ(page["title"], "Korvel");
  EXPECT_EQ(page["type"], "text/html; charset=utf-8");
  EXPECT_TRUE(page["rendered"].get<bool>());
  EXPECT_GT(page["styleRules"].get<int>(), 0);
  EXPECT_EQ(page["iconType"], "image/svg+xml");
  EXPECT_EQ(page["iconStatus"], 200);
  // The text searched for stops at 'sha256-, so a hash must directly follow the platform's address
  // but its value is not pinned. A hash in the list also makes the engine disregard
  // 'unsafe-inline', which is why an inline script added later can still be refused.
  const std::string policy = page["policy"];
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' "
                        "https://cdnjs.cloudflare.com " +
                        harness.platform().base_url() + " 'sha256-"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
}

TEST(PackedPageTest, AnAppendedInlineScriptIsBlocked) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The listener has to be in place before the script is appended. The engine reports a violation
  // in a later task, so the script waits 100 ms before returning what it saw.
  auto blocked = harness.run_page_script(R"JS(
    let violation = null;
    document.addEventListener("securitypolicyviolation", (e) => { violation = e.violatedDirective; });
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.body.appendChild(script);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { ran: window.__inlineRan === true, violation };
  )JS");
  ASSERT_TRUE(blocked.ok()) << blocked.error();
  auto outcome = nlohmann::json::parse(*blocked);
  EXPECT_FALSE(outcome["ran"].get<bool>());
  // The reported directive shows that the policy stopped the script; the missing side effect alone
  // would not tell why it did not run.
  EXPECT_TRUE(outcome["violation"].is_string()) << *blocked;
}

TEST(PackedPageTest, ReturnMarkerAndUnknownPathsAnswerTheDocument) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // A query, a path that matches nothing, the document's own name and the root must all give the
  // same document.
  for (const char* path : {"/?return=true", "/unknown/path", "/index.html", "/"}) {
    SCOPED_TRACE(path);
    auto text =
        harness.run_page_script(std::string("return (await fetch(\"") + path + "\")).text();");
    ASSERT_TRUE(text.ok()) << text.error();
    // The packed document, its root already holding the dashboard's first frame.
    const std::string document = json_string(*text);
    EXPECT_NE(document.find("<div id=\"root\"><div class=\"premium-app\">"), std::string::npos)
        << document;
    EXPECT_NE(document.find("<header class=\"app-header\">"), std::string::npos) << document;
    EXPECT_NE(document.find("Certificate Level"), std::string::npos) << document;
  }
  // The fallback must not swallow real assets: an existing file keeps its own type. The result is
  // an array, whose order is fixed, so its text can be compared directly.
  auto logo = harness.run_page_script(
      "const r = await fetch('/zarn.svg'); return [r.status, r.headers.get('content-type')];");
  ASSERT_TRUE(logo.ok()) << logo.error();
  EXPECT_EQ(*logo, R"([200,"image/svg+xml"])");
}

TEST(CommandBridgeTest, DeviceInformationMatchesTheStoredIdentifier) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  auto info = harness.run_page_script("return await invoke('get_device_info');");
  ASSERT_TRUE(info.ok()) << info.error();
  auto device = nlohmann::json::parse(*info);
  EXPECT_EQ(device["device_id"], read_file(harness.home().data_dir() / "device_id.txt"));
  EXPECT_EQ(device["device_type"], "desktop");
  EXPECT_EQ(device["app_version"], "1.0.0");
  // Start-up printed the same record.
  auto lines = harness.lines();
  ASSERT_FALSE(lines.empty());
  // A reverse search limited to position 0 is a prefix test: it gives 0 when the line starts with
  // this text and npos otherwise. The rest of the record is left unchecked.
  EXPECT_EQ(lines.front().rfind("Device Info: DeviceInfo { device_id: \"" +
                                    device["device_id"].get<std::string>() + "\"",
                                0),
            0u)
      << lines.front();
}

TEST(CommandBridgeTest, SaveAndLoadRoundTripAndRejections) {
  AppHarness harness;
  // The dashboard stores a first record by itself. Waiting for it keeps that write from falling
  // between the save and the load below.
  ASSERT_TRUE(harness.wait_for_first_time_record());
  auto round_trip = harness.run_page_script(R"JS(
    const record = { device_id: "d", sessions: [{ start_time: 1, end_time: null, duration: 2 }],
                     last_sync: 3, total_unsync_time: 2 };
    await invoke("save_local_time_data", { timeData: record });
    return await invoke("load_local_time_data");
  )JS");
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
  // The entry comes back with the identity it has for the run, one piece of its 2 s.
  nlohmann::json loaded = nlohmann::json::parse(*round_trip);
  ASSERT_EQ(loaded["sessions"][0]["pieces"].size(), 1u) << loaded.dump();
  EXPECT_EQ(loaded["sessions"][0]["pieces"][0][1], 2) << loaded.dump();
  // The saved record had no "pieces", so they are removed once checked and the remainder can be
  // compared with what was sent.
  loaded["sessions"][0].erase("pieces");
  // The page's engine may list an object's keys in its own order; compare the values.
  EXPECT_EQ(
      loaded,
      nlohmann::json::parse(
          R"({"device_id":"d","sessions":[{"start_time":1,"end_time":null,"duration":2}],"last_sync":3,"total_unsync_time":2})"));

  // The expected texts also fix how a call is judged. Command names are case-sensitive, and the
  // argument key is timeData, so time_data counts as missing. set_size is called without arguments
  // yet must fail on the grant, not on what it lacks.
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"invoke('no_such_command')", "command no_such_command not found"},
      {"invoke('Get_Device_Info')", "command Get_Device_Info not found"},
      {"invoke('save_local_time_data', { time_data: {} })",
       "invalid args `timeData` for command `save_local_time_data`: missing required key timeData"},
      {"invoke('validate_device', { deviceId: 'a' })",
       "invalid args `userToken` for command `validate_device`: missing required key userToken"},
      {"invoke('plugin:window|set_title', { title: 'x' })",
       "window.set_title not allowed by the permission grant"},
      {"invoke('plugin:window|set_size', {})",
       "window.set_size not allowed by the permission grant"},
      {"invoke('plugin:tray|new', {})", "tray is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The rejection value becomes the script's result; a call that goes through returns
    // 'resolved', which matches none of the expected errors.
    auto rejected = harness.run_page_script(std::string("try { await ") + c.call +
                                            "; return 'resolved'; } catch (e) { return e; }");
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ(json_string(*rejected), c.error);
  }
  // Reading the title is granted although setting it is not, so the refusals above concern single
  // commands and not the whole window group.
  auto title = harness.run_page_script("return await invoke('plugin:window|title');");
  ASSERT_TRUE(title.ok()) << title.error();
  EXPECT_EQ(json_string(*title), "Korvel - Secure Learning Platform");
}

TEST(CommandBridgeTest, ApplicationEventsReachListenersByLabel) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  std::vector<std::string> payloads;
  // Payloads reach the listener as JSON text: the object arrives as {"n":1}, and the string keeps
  // its quotes as "two".
  harness.app().shell().window("main")->listen(
      "probe", [&](const std::string& payload) { payloads.push_back(payload); });
  // The two emits take different routes, a raw page event and a bridge command, and must reach the
  // same listener in this order.
  auto emitted = harness.run_page_script(R"JS(
    window.dispatchEvent(new CustomEvent("korvel:emit",
        { detail: JSON.stringify({ event: "probe", payload: { n: 1 } }) }));
    await invoke("plugin:event|emit", { event: "probe", payload: "two" });
    return true;
  )JS");
  ASSERT_TRUE(emitted.ok()) << emitted.error();
  ASSERT_TRUE(harness.wait_until([&] { return payloads.size() == 2; }));
  EXPECT_EQ(payloads, (std::vector<std::string>{R"({"n":1})", R"("two")"}));
}

// A remote document that tries the bridge and reports what happened to its parent, if any.
constexpr char kRemotePage[] = R"HTML(<!doctype html><html><body><script>
  const taken = !window.dispatchEvent(new CustomEvent("korvel:invoke", {
    detail: JSON.stringify({ id: 1, cmd: "clear_app_cache", args: {} }), cancelable: true }));
  window.dispatchEvent(new CustomEvent("korvel:emit",
      { detail: JSON.stringify({ event: "probe", payload: "remote" }) }));
  let replied = false;
  window.addEventListener("korvel:reply", () => { replied = true; });
  const hasHandler = !!(window.webkit && window.webkit.messageHandlers &&
                        window.webkit.messageHandlers.korvel);
  setTimeout(() => {
    document.title = JSON.stringify({ taken, replied, hasHandler });
    if (window.parent !== window) window.parent.postMessage(document.title, "*");
  }, 300);
</script></body></html>)HTML";

TEST(CommandBridgeTest, ARemotePageHasNoBridge) {
  AppHarness harness;
  // The record must exist before it is read, and the dashboard's first write must be over, or that
  // write could pass for an effect of the remote page.
  ASSERT_TRUE(harness.wait_for_first_time_record());
  const auto record_path = harness.home().data_dir() / "time_data.json";
  const std::string record = read_file(record_path);
  bool heard = false;
  harness.app().shell().window("main")->listen("probe", [&](const std::string&) { heard = true; });
  LoopbackServer remote;
  remote.answer(200, "OK", kRemotePage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(remote.base_url() + "/page.html"));
  // The remote page sets its title 300 ms after its attempts, so the harness runs for twice that
  // before reading it.
  harness.pump(std::chrono::milliseconds(600));
  auto title = harness.run_page_script("return document.title;");
  ASSERT_TRUE(title.ok()) << title.error();
  EXPECT_EQ(json_string(*title), R"({"taken":false,"replied":false,"hasHandler":false})");
  EXPECT_FALSE(heard);
  // The remote page asked for clear_app_cache; an unchanged record shows that the request had no
  // effect on it.
  EXPECT_EQ(read_file(record_path), record);
}

TEST(CommandBridgeTest, ARemoteFrameInsideThePackedPageHasNoBridge) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  bool heard = false;
  harness.app().shell().window("main")->listen("probe", [&](const std::string&) { heard = true; });
  // The platform origin may be framed by the packed page.
  harness.platform().answer(200, "OK", kRemotePage, "text/html; charset=utf-8");
  // The parent cannot read the title of a frame from another origin, so the frame posts it. The
  // message listener is registered before the frame is added, so the report cannot be missed, and
  // awaiting it replaces a fixed delay.
  auto report = harness.run_page_script(
      "const frame = document.createElement('iframe');"
      "const heard = new Promise((resolve) => window.addEventListener('message',"
      "    (e) => resolve(e.data), { once: true }));"
      "frame.src = '" +
      harness.platform().base_url() +
      "/framed.html';"
      "document.body.appendChild(frame);"
      "return await heard;");
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(json_string(*report), R"({"taken":false,"replied":false,"hasHandler":false})");
  EXPECT_FALSE(heard);
}

TEST(LocalFileSchemeTest, ServesOnlyFilesInsideTheDataFolder) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto inside = harness.home().data_dir() / "note.txt";
  write_file(inside, "inside the data folder");
  const auto outside = harness.home().path() / "secret.txt";
  write_file(outside, "top secret 42");
  // The link's own path lies inside the data folder while its target does not, so a check on the
  // path as written would let it through.
  std::filesystem::create_symlink(outside, harness.home().data_dir() / "link.txt");

  ASSERT_TRUE(harness.load("korvel-file://localhost" + inside.string()));
  auto text = harness.run_page_script("return document.body ? document.body.innerText : '';");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(json_string(*text), "inside the data folder");

  // Three ways to the same outside file: its plain path, the link, and a climb out of the data
  // folder with "..".
  for (const std::string& path :
       {outside.string(), (harness.home().data_dir() / "link.txt").string(),
        (harness.home().data_dir() / ".." / "secret.txt").string()}) {
    SCOPED_TRACE(path);
    // Asked for by the packed page, so that only the scope can refuse it.
    ASSERT_TRUE(harness.load("korvel://localhost/"));
    ASSERT_TRUE(harness.load("korvel-file://localhost" + path));
    // A refused load may leave no body, which counts as empty text. The check is that the file's
    // content is absent, not that a particular error page appears.
    auto refused = harness.run_page_script("return document.body ? document.body.innerText : '';");
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(json_string(*refused).find("top secret 42"), std::string::npos) << *refused;
  }
}

// The layout of the installed package, unpacked into a folder of its own: the program's folder
// holds other programs, the package's data folder its resources.
TEST(LocalFileSchemeTest, ServesThePackagesDataFolderButNotTheProgramsFolder) {
  TempHome installed;
  const auto binary_folder = installed.path() / "usr" / "bin";
  const auto data_folder = installed.path() / "usr" / "share" / "korvel";
  std::filesystem::create_directories(binary_folder);
  std::filesystem::create_directories(data_folder);
  write_file(binary_folder / "other-tool", "another program 42");
  write_file(data_folder / "notice.txt", "a packaged resource");
  // The resource folder is derived from the program's path alone; no file called korvel is created
  // there. From usr/bin/korvel it has to come out as usr/share/korvel, or the notice below would
  // not be served.
  AppHarness harness([&](ApplicationSettings& settings) {
    settings.resource_dir = resource_folder_for(binary_folder / "korvel");
  });
  ASSERT_TRUE(harness.wait_for_dashboard());

  ASSERT_TRUE(harness.load("korvel-file://localhost" + (data_folder / "notice.txt").string()));
  auto served = harness.run_page_script("return document.body ? document.body.innerText : '';");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(json_string(*served), "a packaged resource");

  ASSERT_TRUE(harness.load("korvel://localhost/"));
  ASSERT_TRUE(harness.load("korvel-file://localhost" + (binary_folder / "other-tool").string()));
  auto refused = harness.run_page_script("return document.body ? document.body.innerText : '';");
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(json_string(*refused).find("another program 42"), std::string::npos) << *refused;
}

TEST(MainWindowTest, OpensMaximisedAndRestoresToItsConfiguredSize) {
  // Maximising is a request that a window manager carries out, so one is started before the
  // application opens its window. Being declared first, it also outlives the harness.
  WindowManager window_manager;
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  GtkWindow* window =
      GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(harness.app().shell().main_web_view())));
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_maximized(window); }));
  EXPECT_EQ(std::string(gtk_window_get_title(window)), "Korvel - Secure Learning Platform");

  gtk_window_unmaximize(window);
  int width = 0, height = 0;
  // The state and the size may change at different moments, so the wait asks for both together.
  // The size variables live outside the lambda so that a timeout can print the last size seen.
  ASSERT_TRUE(harness.wait_until([&] {
    gtk_window_get_size(window, &width, &height);
    return !gtk_window_is_maximized(window) && width == 1600 && height == 1000;
  })) << width
      << "x" << height;

  // The request of 1000x600 lies below the minimum in both directions, so the window must stay at
  // 1400x800 or more. The pause gives a wrongly accepted size time to take effect; without it the
  // old size could pass the checks.
  gtk_window_resize(window, 1000, 600);
  harness.pump(std::chrono::milliseconds(500));
  gtk_window_get_size(window, &width, &height);
  EXPECT_GE(width, 1400);
  EXPECT_GE(height, 800);
}

}  // namespace
}  // namespace korvel::testing
