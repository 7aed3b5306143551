// Starts the real host window under a virtual display, answers its open
// dialog from a script instead of a person, and drives the page with
// JavaScript. Run by scripts/test-desktop.sh under xvfb-run.

#include <cairo.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app_config.h"
#include "asset_table.h"
#include "allowed_paths.h"
#include "file_check.h"
#include "native_commands.h"
#include "page_bridge.h"
#include "permissions.h"
#include "shell.h"
#include "test_pointer.h"
#include "write_grant.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

// Stands in for the platform's file chooser: records what it was asked and
// holds the answer until the test gives one.
class ScriptedDialog final : public OpenDialog {
 public:
  void show(GtkWindow*, const DialogOptions& options, Done done) override {
    ++shows;
    last = options;
    pending = std::move(done);
  }
  void answer(std::optional<std::string> path) {
    Done done = std::move(pending);
    pending = nullptr;
    done(std::move(path));
  }
  bool up() const { return static_cast<bool>(pending); }

  int shows = 0;
  DialogOptions last;
  Done pending;
};

ScriptedDialog* g_dialog = nullptr;
Shell* g_shell = nullptr;

// Runs the main loop until `done` holds. The guard only keeps a broken host
// from hanging the run (callbacks still pending make going on unsafe, so it
// stops the process); no check depends on how long anything took.
// The loop blocks until something is ready, as the application's own loop does: a
// loop that sleeps whenever nothing is ready delays every asynchronous step (the
// web view reads a file for the page in small pieces, one wake-up each) by the sleep.
// A ticking source wakes it now and then to look at `done` again.
void spin_until(const std::function<bool()>& done, const char* what, int guard_seconds = 60) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "window harness: never happened: %s\n", what);
      std::fflush(stderr);
      _exit(1);
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
}

// The platform file chooser once it is up; `what` names the wait.
GtkFileChooser* shown_chooser(const char* what) {
  GtkFileChooser* chooser = nullptr;
  spin_until(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            chooser = GTK_FILE_CHOOSER(w->data);
        g_list_free(windows);
        return chooser != nullptr;
      },
      what);
  return chooser;
}

// The chooser's filters (the caller checks there is exactly one).
std::vector<GtkFileFilter*> chooser_filters(GtkFileChooser* chooser) {
  std::vector<GtkFileFilter*> out;
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f; f = f->next) out.push_back(GTK_FILE_FILTER(f->data));
  g_slist_free(filters);
  return out;
}

// Whether the filter lets a file of this name show.
bool filter_shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// Waits until the chooser has `file` selected (it selects once its folder has loaded).
void wait_for_selection(GtkFileChooser* chooser, const std::string& file, const char* what) {
  spin_until(
      [&] {
        gchar* selected = gtk_file_chooser_get_filename(chooser);
        bool ready = selected && file == selected;
        g_free(selected);
        return ready;
      },
      what);
}

struct JsResult {
  bool ok = false;
  std::string json;   // the value as JSON when ok
  std::string error;  // the exception's text otherwise
};

// Runs `body` as the body of an async function in the page and waits for its
// promise; `return` hands a value back.
// In the page's own world unless `world` names another (the bridge's).
JsResult js(const std::string& body, int guard_seconds = 60, const char* world = nullptr) {
  struct Wait {
    bool done = false;
    JsResult result;
  } wait;
  webkit_web_view_call_async_javascript_function(
      g_shell->view(), body.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), res, &error);
        if (value) {
          w->result.ok = true;
          gchar* json = jsc_value_to_json(value, 0);
          w->result.json = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          w->result.error = error ? error->message : "unknown";
          if (error) g_error_free(error);
        }
        w->done = true;
      },
      &wait);
  spin_until([&] { return wait.done; }, body.c_str(), guard_seconds);
  return wait.result;
}

std::string js_ok(const std::string& body, int guard_seconds = 60, const char* world = nullptr) {
  JsResult r = js(body, guard_seconds, world);
  EXPECT_TRUE(r.ok) << body << "\n  threw: " << r.error;
  return r.json;
}

// Runs `body` in the bridge's script world, where the host's channel is.
std::string in_bridge(const std::string& body, int guard_seconds = 60) {
  static const std::string world(kBridgeWorld);
  return js_ok(body, guard_seconds, world.c_str());
}

// `s` as a JSON string, UTF-8 kept as it is (what the page's values print as).
std::string json_quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += char(c);
  }
  return out + "\"";
}

std::string quoted(const std::string& s) {
  gchar* escaped = g_strescape(s.c_str(), "\xe2\x80\x94");
  std::string out = std::string("\"") + escaped + "\"";
  g_free(escaped);
  return out;
}

const PackedAsset* first_asset_with_suffix(std::string_view suffix) {
  for (const PackedAsset& a : packaged_assets().assets)
    if (a.path.size() >= suffix.size() && a.path.substr(a.path.size() - suffix.size()) == suffix)
      return &a;
  return nullptr;
}

constexpr const char* kDialogArgs =
    "{multiple: false, directory: false, title: 'IFC ファイルを選択', "
    "filters: [{name: 'IFC (STEP Physical File)', extensions: ['ifc', 'IFC']}]}";

// Files the tests pick in the dialog, in a folder of this run's own.
class Picks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("quarnix-harness-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "chosen.ifc", std::ios::binary).write("ISO\0\xff\n", 6);
    std::ofstream(dir_ / "other.ifc") << "never chosen";
    // Large enough to arrive in many pieces; byte i is (i * 7 + i / 65536) & 255.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + i / 65536) & 255);
    std::ofstream(dir_ / "big.ifc", std::ios::binary) << big;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string path(const char* name) { return (dir_ / name).string(); }

  // Opens the dialog from the page and answers it with `answer`; returns
  // what the page's promise resolved to, as JSON.
  static std::string pick(std::optional<std::string> answer) {
    int before = g_dialog->shows;
    js_ok(std::string("window.__pick = window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
          kDialogArgs + "); return 0;");
    spin_until([&] { return g_dialog->shows == before + 1; }, "dialog shown");
    g_dialog->answer(std::move(answer));
    return js_ok("return await window.__pick;");
  }

  static std::string read_rejection(const std::string& p) {
    return js_ok("try { await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                 quoted(p) + "}); return 'read'; } catch (e) { return e; }");
  }

  static fs::path dir_;
};
fs::path Picks::dir_;

}  // namespace

TEST(Window, PageLoadsFromTheAppSchemeInTheMainWindow) {
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  EXPECT_EQ(js_ok("return typeof window.__QUARNIX_NATIVE__.invoke;"), "\"function\"");
  EXPECT_STREQ(gtk_window_get_title(g_shell->window()), std::string(kWindowTitle).c_str());
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(g_shell->window())), "main");
  EXPECT_TRUE(gtk_window_get_resizable(g_shell->window()));
  EXPECT_NE(gtk_window_get_icon(g_shell->window()), nullptr);
  if (find_asset(packaged_assets(), "/assets/dev.js")) {  // the placeholder page's module script
    EXPECT_EQ(js_ok("return document.documentElement.dataset.script;"), "\"ran\"");
  }
}

TEST(Window, PolicyAllowsWebAssemblyButNotEval) {
  EXPECT_EQ(js_ok("const m = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));"
                  " return m instanceof WebAssembly.Module;"),
            "true");
  EXPECT_EQ(js_ok("try { eval('1'); return 'eval ran'; } catch (e) { return e.name; }"),
            "\"EvalError\"");
  // The packaged engine module streams in with its own content type.
  if (const PackedAsset* wasm = first_asset_with_suffix(".wasm")) {
    const std::string url = quoted("." + std::string(wasm->path));
    EXPECT_EQ(js_ok("const r = await fetch(" + url + "); return r.headers.get('content-type');"),
              "\"application/wasm\"");
    EXPECT_EQ(js_ok("const m = await WebAssembly.compileStreaming(fetch(" + url +
                    ")); return m instanceof WebAssembly.Module;"),
              "true");
  }
}

TEST(Window, FetchesToAnyOtherOriginFailUnderThePolicy) {
  for (const char* url : {"https://example.com/", "http://127.0.0.1:8080/ipc", "file:///etc/hostname",
                          "quarnix://other/index.html"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(js_ok("const url = " + quoted(url) + ";" + R"JS(
      const violations = [];
      const listen = (e) => violations.push(e.violatedDirective);
      document.addEventListener('securitypolicyviolation', listen);
      let outcome;
      try { await fetch(url); outcome = 'fetched'; } catch (e) { outcome = 'refused'; }
      await new Promise((r) => setTimeout(r, 0));
      document.removeEventListener('securitypolicyviolation', listen);
      return [outcome, violations.some((d) => d.startsWith('connect-src'))];)JS"),
              "[\"refused\",true]");
  }
}

TEST(Window, AnUnpackagedPathIsAnsweredWithThePage) {
  const std::string page = js_ok("return await (await fetch('/index.html')).text();");
  for (const char* path : {"/no-such-sample.ifc", "/assets/missing-1234.js", "/", "/%E6%9C%AA.ifc"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(js_ok(std::string("const r = await fetch('") + path +
                    "'); return [r.status, r.ok, await r.text()];"),
              "[200,true," + page + "]");
  }
}

TEST(Window, NavigationAwayFromThePageIsRefused) {
  auto refused_after = [](const std::function<void()>& navigate) {
    int before = g_shell->refused_navigations();
    navigate();
    spin_until([&] { return g_shell->refused_navigations() > before; }, "navigation refused");
    EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  };
  // Asked for by the page.
  for (const char* url : {"https://example.com/", "quarnix://other/index.html"}) {
    SCOPED_TRACE(url);
    refused_after([&] { js_ok(std::string("location.href = ") + quoted(url) + "; return 0;"); });
  }
  // No new windows either (a script opening one without a click is already
  // stopped by the view's settings, before the host is asked).
  EXPECT_EQ(js_ok("return window.open('https://example.com/');"), "null");
  // Asked for from outside the page, as a file dropped on a page that does
  // not take the drop would be.
  refused_after([] { webkit_web_view_load_uri(g_shell->view(), "file:///etc/hostname"); });
}

// The navigation check lets the app's host through in any letter case, so the
// request handler must serve it too, not leave a blank window.
TEST(Window, TheAppsOriginInAnotherLetterCaseIsServed) {
  const PackedAsset* page = find_asset(packaged_assets(), kPagePath);
  ASSERT_NE(page, nullptr);
  auto html = unpack_asset(packaged_assets(), *page);
  ASSERT_TRUE(html);
  const std::string text(html->begin(), html->end());
  const size_t open = text.find("<title>"), close = text.find("</title>");
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
  const std::string title = text.substr(open + 7, close - open - 7);

  auto load = [](const char* uri) {
    bool loaded = false;
    gulong id = g_signal_connect(g_shell->view(), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                 }),
                                 &loaded);
    webkit_web_view_load_uri(g_shell->view(), uri);
    spin_until([&] { return loaded; }, uri);
    g_signal_handler_disconnect(g_shell->view(), id);
  };
  const int refused = g_shell->refused_navigations();
  load("quarnix://APP/index.html");
  EXPECT_EQ(g_shell->refused_navigations(), refused);
  EXPECT_EQ(js_ok("return [document.title, typeof window.__QUARNIX_NATIVE__.invoke];"),
            "[" + quoted(title) + ",\"function\"]");
  load(std::string(kPageUrl).c_str());
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
}

TEST_F(Picks, ADialogAnswerReachesThePageAndItsFileReadsWhole) {
  EXPECT_EQ(pick(path("chosen.ifc")), quoted(path("chosen.ifc")));
  EXPECT_EQ(g_dialog->last.title, "IFC ファイルを選択");
  ASSERT_EQ(g_dialog->last.filters.size(), 1u);
  EXPECT_EQ(g_dialog->last.filters[0].name, "IFC (STEP Physical File)");
  EXPECT_EQ(g_dialog->last.filters[0].extensions, (std::vector<std::string>{"ifc", "IFC"}));
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("chosen.ifc")) +
                  "}); return [b instanceof Uint8Array, Array.from(b)];"),
            "[true,[73,83,79,0,255,10]]");
  // Another spelling of the same file is the same file.
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(dir_.string() + "/./chosen.ifc") + "}); return b.length;"),
            "6");
}

TEST_F(Picks, ALargeFileArrivesByteForByte) {
  pick(path("big.ifc"));
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("big.ifc")) + R"JS(});
      let bad = -1;
      for (let i = 0; i < b.length; ++i)
        if (b[i] !== ((i * 7 + Math.floor(i / 65536)) & 255)) { bad = i; break; }
      return [b.length, bad];)JS"),
            "[3145728,-1]");
}

TEST_F(Picks, AReadTicketServesItsFileOnceAndNothingElse) {
  pick(path("chosen.ifc"));
  EXPECT_EQ(in_bridge("const t = await window.webkit.messageHandlers.quarnix.postMessage("
                      "{cmd: 'fs.read_file', args: {path: " + quoted(path("chosen.ifc")) + R"JS(}});
      const first = await fetch(t.bytesUrl);
      const firstLength = (await first.arrayBuffer()).byteLength;
      const again = await fetch(t.bytesUrl);
      const guessed = await fetch(t.bytesUrl.replace(/[^/]+$/, '00000000-0000-4000-8000-000000000000'));
      return [first.status, firstLength, again.status, await again.text(), guessed.status];)JS"),
            "[200,6,404,\"read ticket unknown or already used\",404]");
}

TEST_F(Picks, ASecondDialogRequestWhileOneIsUpIsIgnored) {
  int before = g_dialog->shows;
  js_ok(std::string("window.__first = window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
        kDialogArgs + "); return 0;");
  spin_until([&] { return g_dialog->up(); }, "first dialog shown");
  EXPECT_EQ(js_ok(std::string("return await window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
                  kDialogArgs + ");"),
            "null");
  EXPECT_EQ(g_dialog->shows, before + 1);
  g_dialog->answer(std::nullopt);
  EXPECT_EQ(js_ok("return await window.__first;"), "null");
}

TEST_F(Picks, ACancelledDialogChangesNothing) {
  pick(path("chosen.ifc"));
  EXPECT_EQ(pick(std::nullopt), "null");
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("chosen.ifc")) + "}); return b.length;"),
            "6");
  EXPECT_EQ(read_rejection(path("other.ifc")), quoted(forbidden_path_text(path("other.ifc"))));
}

TEST_F(Picks, ReadingAPathTheDialogNeverReturnedFailsWithTheHostsText) {
  for (const std::string& p : {path("other.ifc"), std::string("/etc/passwd"), path("missing.ifc"),
                               dir_.string(), std::string("")}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(read_rejection(p), quoted(forbidden_path_text(p)));
  }
}

TEST(Window, CommandsOutsideThePermissionSetFailWithTheHostsText) {
  for (const char* cmd : {"fs.write_file", "fs.read_dir", "fs.save_file", "dialog.message",
                          "shell.execute", "http.fetch"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(js_ok(std::string("try { await window.__QUARNIX_NATIVE__.invoke('") + cmd +
                    "', {path: '/tmp/x'}); return 'ran'; } catch (e) { return e; }"),
              quoted(refusal_text("main", cmd)));
  }
  EXPECT_EQ(in_bridge("try { await window.webkit.messageHandlers.quarnix.postMessage(42); return 'ran'; }"
                      " catch (e) { return e.message; }"),
            "\"malformed native command: expected {cmd, args}\"");
  EXPECT_EQ(js_ok("try { await window.__QUARNIX_NATIVE__.invoke('dialog.open', {multiple: true});"
                  " return 'ran'; } catch (e) { return e; }"),
            "\"dialog.open: only a single file can be chosen\"");
}

TEST(Window, CannotBeMadeSmallerThanItsMinimum) {
  GtkWidget* view = GTK_WIDGET(g_shell->view());
  auto size_is = [&](int w, int h) {
    return [=] {
      GtkAllocation a;
      gtk_widget_get_allocation(view, &a);
      return a.width == w && a.height == h;
    };
  };
  gtk_window_resize(g_shell->window(), 1000, 700);
  spin_until(size_is(1000, 700), "resized to 1000x700");
  gtk_window_resize(g_shell->window(), 400, 300);
  spin_until(size_is(kWindowMinWidth, kWindowMinHeight), "held at the minimum size");
  spin_until([] { return js_ok("return [innerWidth, innerHeight];") == "[900,600]"; }, "page at the minimum size");
  gtk_window_resize(g_shell->window(), kWindowWidth, kWindowHeight);
  spin_until(size_is(kWindowWidth, kWindowHeight), "back to the start size");
  // The page follows the window a little later; later checks look at it.
  spin_until([] { return js_ok("return [innerWidth, innerHeight];") == "[1280,820]"; }, "page at the start size");
}

// The platform dialog behind the interface: shown over the window with the
// caller's title and filter, for one existing file, answered here by setting
// its file and accepting as a person would.
TEST_F(Picks, TheNativeDialogAsksForOneFileWithTheGivenTitleAndFilter) {
  auto dialog = make_native_open_dialog();
  DialogOptions options;
  options.title = "IFC ファイルを選択";
  options.filters = {FileFilter{"IFC (STEP Physical File)", {"ifc", "IFC"}, {}}};
  std::optional<std::optional<std::string>> answer;
  dialog->show(g_shell->window(), options, [&](std::optional<std::string> p) { answer = std::move(p); });

  GtkFileChooser* chooser = shown_chooser("file chooser shown");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "IFC ファイルを選択");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), g_shell->window());
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  const std::vector<GtkFileFilter*> filters = chooser_filters(chooser);
  ASSERT_EQ(filters.size(), 1u);
  GtkFileFilter* filter = filters[0];
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "IFC (STEP Physical File)");
  for (const auto& [name, shown] : std::vector<std::pair<const char*, bool>>{
           {"a.ifc", true}, {"B.IFC", true}, {"c.ifczip", false}, {"d.txt", false}}) {
    EXPECT_EQ(filter_shows(filter, name), shown) << name;
  }

  ASSERT_TRUE(gtk_file_chooser_set_filename(chooser, path("chosen.ifc").c_str()));
  wait_for_selection(chooser, path("chosen.ifc"), "file selected in the chooser");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  spin_until([&] { return answer.has_value(); }, "dialog answered");
  EXPECT_EQ(*answer, std::optional<std::string>(path("chosen.ifc")));
}

// Saving: the page hands over bytes, the (scripted) save dialog names the file.
// Each test saves into a folder of its own, so that "nothing else was written"
// can be checked by listing it.
class Saves : public Picks {
 protected:
  void SetUp() override {
    saves_ = dir_ / ("saves-" + std::to_string(++count_));
    fs::create_directories(saves_);
  }
  std::string in_saves(const char* name) const { return (saves_ / name).string(); }
  std::vector<std::string> saved_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(saves_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A file's bytes in the page's JSON spelling of a byte array.
  static std::string bytes_json(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string out = "[";
    for (char c; in.get(c);) {
      if (out.size() > 1) out += ',';
      out += std::to_string(static_cast<unsigned char>(c));
    }
    return out + "]";
  }
  // Asks for the save dialog from the page with `args` (a script expression)
  // and waits until the dialog is up; the answer is read with saved().
  static void ask_save(const std::string& args) {
    const int before = g_dialog->shows;
    js_ok("window.__save = window.__QUARNIX_NATIVE__.invoke('dialog.save', " + args + "); return 0;");
    spin_until([&] { return g_dialog->shows == before + 1; }, "save dialog shown");
  }
  static std::string saved() {
    return js_ok("try { return await window.__save; } catch (e) { return 'rejected: ' + e; }");
  }
  // What the page gets for a save that must fail before any dialog shows.
  static std::string save_rejection(const std::string& message) {
    const int before = g_dialog->shows;
    std::string out = in_bridge("try { return await window.webkit.messageHandlers.quarnix.postMessage(" +
                                message + "); } catch (e) { return 'rejected: ' + e.message; }");
    EXPECT_EQ(g_dialog->shows, before);
    return out;
  }

  fs::path saves_;
  static inline int count_ = 0;
};

TEST_F(Saves, APicturesBytesFromThePageLandInTheChosenFile) {
  // A real PNG, drawn and encoded by the page.
  const std::string png = js_ok(R"JS(
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 48;
    const g = c.getContext('2d');
    g.fillStyle = '#c33';
    g.fillRect(0, 0, 64, 48);
    g.fillStyle = '#3c3';
    g.fillRect(8, 8, 20, 20);
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    window.__png = new Uint8Array(await blob.arrayBuffer());
    return Array.from(window.__png);)JS");
  ASSERT_EQ(png.rfind("[137,80,78,71,13,10,26,10,", 0), 0u) << png.substr(0, 40);

  ask_save("{suggestedName: 'view.png', mimeType: 'image/png', bytes: window.__png}");
  EXPECT_EQ(g_dialog->last.action, DialogAction::Save);
  EXPECT_EQ(g_dialog->last.suggested_name, "view.png");
  EXPECT_EQ(g_dialog->last.title, kSaveDialogTitle);
  ASSERT_EQ(g_dialog->last.filters.size(), 1u);
  EXPECT_EQ(g_dialog->last.filters[0].name, "PNG (*.png)");
  EXPECT_EQ(g_dialog->last.filters[0].mime_types, std::vector<std::string>{"image/png"});
  g_dialog->answer(in_saves("saved view.png"));
  EXPECT_EQ(saved(), "\"saved view.png\"");
  EXPECT_EQ(bytes_json(in_saves("saved view.png")), png);
  EXPECT_EQ(saved_names(), std::vector<std::string>{"saved view.png"});
  // Saving grants no read of what was saved.
  EXPECT_EQ(read_rejection(in_saves("saved view.png")), quoted(forbidden_path_text(in_saves("saved view.png"))));

  // Many pieces' worth, from a view into a larger buffer: exactly the view's bytes,
  // over a file the dialog confirmed replacing.
  ask_save(R"JS({suggestedName: 'big.bin', bytes: (() => {
      const all = new Uint8Array((3 << 20) + 2);
      for (let i = 0; i < all.length; ++i) all[i] = (i * 7 + Math.floor(i / 65536)) & 255;
      return all.subarray(1, all.length - 1);
    })()})JS");
  g_dialog->answer(in_saves("saved view.png"));
  EXPECT_EQ(saved(), "\"saved view.png\"");
  std::ifstream in(in_saves("saved view.png"), std::ios::binary);
  const std::string big((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(big.size(), std::size_t(3 << 20));
  std::size_t bad = 0;
  while (bad < big.size() && static_cast<unsigned char>(big[bad]) == (((bad + 1) * 7 + (bad + 1) / 65536) & 255))
    ++bad;
  EXPECT_EQ(bad, big.size()) << "first wrong byte";

  // A drawing handed over as a Blob goes the same way.
  ask_save("{suggestedName: 'plan.svg', mimeType: 'image/svg+xml', bytes: new Blob(['<svg/>', '\\n'])}");
  EXPECT_EQ(g_dialog->last.filters[0].name, "SVG (*.svg)");
  g_dialog->answer(in_saves("plan.svg"));
  EXPECT_EQ(saved(), "\"plan.svg\"");
  EXPECT_EQ(bytes_json(in_saves("plan.svg")), "[60,115,118,103,47,62,10]");
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"plan.svg", "saved view.png"}));
}

TEST_F(Saves, NothingIsWrittenWithoutTheUsersChoiceInTheDialog) {
  js_ok("window.__bytes = new Uint8Array([1, 2, 3]); return 0;");
  const std::string aimed = in_saves("aimed.png");
  // A path among the arguments, or as the suggested name, has no say: the dialog
  // starts with the last segment only, and a cancel writes nothing.
  ask_save("{suggestedName: " + quoted(aimed) + ", path: " + quoted(aimed) + ", bytes: window.__bytes}");
  EXPECT_EQ(g_dialog->last.suggested_name, "aimed.png");
  g_dialog->answer(std::nullopt);
  EXPECT_EQ(saved(), "null");
  EXPECT_TRUE(saved_names().empty());

  // A save, then a second request that is cancelled: the first file stays as written;
  // writing it again needs another choice in the dialog.
  ask_save("{suggestedName: 'one.png', bytes: window.__bytes}");
  g_dialog->answer(in_saves("one.png"));
  EXPECT_EQ(saved(), "\"one.png\"");
  EXPECT_EQ(bytes_json(in_saves("one.png")), "[1,2,3]");
  ask_save("{suggestedName: 'one.png', bytes: new Uint8Array([9, 9])}");
  g_dialog->answer(std::nullopt);
  EXPECT_EQ(saved(), "null");
  EXPECT_EQ(bytes_json(in_saves("one.png")), "[1,2,3]");

  // Requests that never reach a dialog.
  const std::pair<std::string, std::string> refused[] = {
      {"{cmd: 'dialog.save', args: {suggestedName: 'x.png', path: " + quoted(aimed) + "}}",
       "dialog.save: expected {suggestedName, mimeType?, bytes} with bytes as a Uint8Array"},
      {"{cmd: 'dialog.save', args: {suggestedName: 'x.png', bytesBase64: 'AQ=D'}}",
       "dialog.save: the bytes arrived garbled (expected base64 text)"},
      {"{cmd: 'dialog.save', args: {suggestedName: 'x.png', bytesBase64: [1, 2, 3]}}",
       "dialog.save: expected {suggestedName, mimeType?, bytes} with bytes as a Uint8Array"},
      {"{cmd: 'fs.write_file', args: {path: " + quoted(aimed) + ", bytes: [1, 2, 3]}}",
       refusal_text("main", "fs.write_file")},
  };
  for (const auto& [message, text] : refused) {
    SCOPED_TRACE(message);
    EXPECT_EQ(save_rejection(message), quoted("rejected: " + text));
  }
  // Through the bridge, bad arguments fail with the host's text as well.
  for (const auto& [args, text] : std::vector<std::pair<std::string, std::string>>{
           {"{suggestedName: 'x.png', bytes: [1, 2, 3]}",
            "dialog.save: expected {suggestedName, mimeType?, bytes} with bytes as a Uint8Array"},
           {"{suggestedName: '../', bytes: window.__bytes}", "dialog.save: expected a suggestedName string naming a file"},
           {"{bytes: window.__bytes}", "dialog.save: expected a suggestedName string naming a file"},
           {"{suggestedName: 'x.png', mimeType: 7, bytes: window.__bytes}", "dialog.save: mimeType must be a string"},
       }) {
    SCOPED_TRACE(args);
    const int before = g_dialog->shows;
    EXPECT_EQ(js_ok("try { return await window.__QUARNIX_NATIVE__.invoke('dialog.save', " + args +
                    "); } catch (e) { return 'rejected: ' + e; }"),
              quoted("rejected: " + text));
    EXPECT_EQ(g_dialog->shows, before);
  }
  EXPECT_EQ(saved_names(), std::vector<std::string>{"one.png"});
}

TEST_F(Saves, OneDialogAtATimeAndAFailedWriteIsReported) {
  ask_save("{suggestedName: 'first.png', bytes: new Uint8Array([1])}");
  const int shows = g_dialog->shows;
  // A second save or an open while the dialog is up: answered as cancelled.
  EXPECT_EQ(js_ok("return await window.__QUARNIX_NATIVE__.invoke('dialog.save',"
                  " {suggestedName: 'second.png', bytes: new Uint8Array([2])});"),
            "null");
  EXPECT_EQ(js_ok(std::string("return await window.__QUARNIX_NATIVE__.invoke('dialog.open', ") + kDialogArgs + ");"),
            "null");
  EXPECT_EQ(g_dialog->shows, shows);
  // The chosen folder went away while the dialog was up.
  const std::string gone = (saves_ / "gone" / "first.png").string();
  g_dialog->answer(gone);
  EXPECT_EQ(saved(), quoted("rejected: " + save_failed_text(gone, "No such file or directory")));
  EXPECT_TRUE(saved_names().empty());
  // The window goes on: the next save shows a dialog and writes.
  ask_save("{suggestedName: 'first.png', bytes: new Uint8Array([1])}");
  g_dialog->answer(in_saves("first.png"));
  EXPECT_EQ(saved(), "\"first.png\"");
  EXPECT_EQ(bytes_json(in_saves("first.png")), "[1]");
}

// The platform dialog in its save mode: the suggested name filled in, the filter
// for its extension, and replacing an existing file left to the dialog's own question.
TEST_F(Saves, TheNativeSaveDialogStartsWithTheSuggestedName) {
  auto dialog = make_native_open_dialog();
  std::optional<DialogOptions> options = save_dialog_options("model view.png", "image/png");
  ASSERT_TRUE(options);
  std::optional<std::optional<std::string>> answer;
  dialog->show(g_shell->window(), *options, [&](std::optional<std::string> p) { answer = std::move(p); });

  GtkFileChooser* chooser = shown_chooser("save chooser shown");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), kSaveDialogTitle);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), g_shell->window());
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "model view.png");
  g_free(name);
  const std::vector<GtkFileFilter*> filters = chooser_filters(chooser);
  ASSERT_EQ(filters.size(), 1u);
  GtkFileFilter* filter = filters[0];
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "PNG (*.png)");
  for (const auto& [file, shown] : std::vector<std::pair<const char*, bool>>{
           {"a.png", true}, {"B.PNG", true}, {"c.svg", false}}) {
    EXPECT_EQ(filter_shows(filter, file), shown) << file;
  }

  ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, saves_.c_str()));
  const std::string target = in_saves("model view.png");
  wait_for_selection(chooser, target, "save chooser in the folder");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  spin_until([&] { return answer.has_value(); }, "save dialog answered");
  EXPECT_EQ(*answer, std::optional<std::string>(target));
  EXPECT_TRUE(saved_names().empty());  // the dialog only names the file; the host writes it
}

// A drag source in a process of its own, as a file manager or an editor would
// be: a small window right of the main one offering `what`, a file as a URI
// list or (with `text`) plain text. Says "ready" on its standard output once
// shown, then runs until stopped.
int run_drag_source(const char* what, bool text) {
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(source), 120, 120);
  gtk_window_move(GTK_WINDOW(source), kWindowWidth + 100, 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
  static const GtkTargetEntry kText{const_cast<gchar*>("text/plain"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, text ? &kText : &kUriList, 1, GDK_ACTION_COPY);
  using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  if (text) {
    DataGet give_text = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer t) {
      gtk_selection_data_set_text(data, static_cast<gchar*>(t), -1);
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(give_text), g_strdup(what));
  } else {
    DataGet give_uri = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer u) {
      gchar* uris[] = {static_cast<gchar*>(u), nullptr};
      gtk_selection_data_set_uris(data, uris);
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uri), g_filename_to_uri(what, nullptr, nullptr));
  }
  using Mapped = gboolean (*)(GtkWidget*, GdkEvent*, gpointer);
  Mapped ready = [](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
    std::printf("ready\n");
    std::fflush(stdout);
    return FALSE;
  };
  g_signal_connect(box, "map-event", G_CALLBACK(ready), nullptr);
  gtk_widget_add_events(box, GDK_STRUCTURE_MASK);
  gtk_widget_show_all(source);
  gtk_main();
  return 0;
}

// Drags `what` (a file, or with `text` plain text) from a drag source process
// onto the middle of the web view with the X server's test pointer, as a
// person would. With `drop` false the drag crosses the view and goes back to
// its source, where it ends without a drop.
void drag_onto_view(const std::string& what, bool text = false, bool drop = true) {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  gchar* argv[] = {self, const_cast<gchar*>(text ? "--drag-text" : "--drag-source"),
                   const_cast<gchar*>(what.c_str()), nullptr};
  GPid child = 0;
  gint out = -1;
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &child,
                                       nullptr, &out, nullptr, nullptr));
  g_free(self);
  char line[16] = {};
  ASSERT_GT(::read(out, line, sizeof line - 1), 0);  // "ready": the source is on screen
  ::close(out);

  // Paces the pointer so both processes and the web view see each step;
  // nothing is timed.
  auto settle = [] {
    for (int i = 0; i < 20; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5000);
    }
  };
  auto move = [&](int px, int py) {
    test_pointer::move_test_pointer(px, py);
    settle();
  };
  const int sx = kWindowWidth + 160, sy = 100, tx = kWindowWidth / 2, ty = kWindowHeight / 2;
  move(sx, sy);
  test_pointer::press_test_button(true);
  settle();
  for (int step = 1; step <= 12; ++step) move(sx + (tx - sx) * step / 12, sy + (ty - sy) * step / 12);
  move(tx + 3, ty + 3);
  if (!drop) {
    move(tx - 40, ty + 20);
    for (int step = 1; step <= 12; ++step) move(tx + (sx - tx) * step / 12, ty + (sy - ty) * step / 12);
  }
  test_pointer::press_test_button(false);
  settle();
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  g_spawn_close_pid(child);
}

void drag_file_onto_view(const std::string& file) { drag_onto_view(file); }

TEST_F(Picks, AFileDroppedOnTheWindowReachesThePageAsDragEvents) {
  // The page takes drops by cancelling dragover, as the viewer's controller does.
  js_ok(R"JS(
    window.__drag = { types: [], files: [] };
    for (const type of ['dragenter', 'dragover', 'drop']) {
      window.addEventListener(type, (e) => {
        e.preventDefault();
        if (e.isTrusted && !window.__drag.types.includes(type)) window.__drag.types.push(type);
        for (const f of type === 'drop' ? e.dataTransfer.files : [])
          f.arrayBuffer().then((b) => window.__drag.files.push([f.name, ...new Uint8Array(b)]));
      });
    }
    return 0;)JS");
  int refused = g_shell->refused_navigations();
  drag_file_onto_view(path("chosen.ifc"));
  spin_until([] { return js_ok("return window.__drag.files.length;") != "0"; }, "dropped file reached the page");
  EXPECT_EQ(js_ok("return [window.__drag.types, window.__drag.files];"),
            "[[\"dragenter\",\"dragover\",\"drop\"],[[\"chosen.ifc\",73,83,79,0,255,10]]]");
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  EXPECT_EQ(g_shell->refused_navigations(), refused);
}

// Files the host must refuse before reading a byte: a FIFO nobody writes to
// (a blocking open would hold the window until a writer came), a device that
// never ends, a folder, and a sparse file over the ceiling.
TEST_F(Picks, WhatIsNotARegularFileWithinTheCeilingIsRefusedAtOnce) {
  const std::string fifo = path("pipe.ifc"), huge = path("huge.ifc");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge).close();
  fs::resize_file(huge, kMaxInputBytes + 1);
  const std::pair<std::string, std::string> cases[] = {
      {fifo, not_regular_file_text(fifo)},
      {"/dev/zero", not_regular_file_text("/dev/zero")},
      {dir_.string(), not_regular_file_text(dir_.string())},
      {huge, too_large_text(huge, kMaxInputBytes + 1)},
  };
  for (const auto& [file, text] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(pick(file), quoted(file));
    EXPECT_EQ(read_rejection(file), quoted(text));
  }
  // The window still answers, and an ordinary pick still reads.
  pick(path("chosen.ifc"));
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("chosen.ifc")) + "}); return b.length;"),
            "6");
  fs::remove(fifo);
  fs::remove(huge);
}

TEST_F(Picks, ADroppedPipeIsRefusedWithoutFreezingTheWindow) {
  const std::string fifo = path("dropped pipe.ifc");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The bridge reports a failed read of a dropped file on the console.
  js_ok(R"JS(
    window.__dropFiles = 0;
    window.__errors = [];
    console.error = (e) => window.__errors.push(String(e));
    window.addEventListener('dragover', (e) => e.preventDefault());
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      window.__dropFiles += e.dataTransfer.files.length;
    });
    return 0;)JS");
  drag_file_onto_view(fifo);
  spin_until([] { return js_ok("return window.__errors.length;") != "0"; }, "dropped pipe refused");
  EXPECT_EQ(js_ok("return [window.__errors, window.__dropFiles];"),
            "[[" + quoted(not_regular_file_text(fifo)) + "],0]");
  fs::remove(fifo);
}

// Counts the page's drops and records each dropped file as [name, ...bytes].
void record_drops() {
  js_ok(R"JS(
    window.__drops = { drops: 0, files: [] };
    if (!window.__dropsWired) {
      window.__dropsWired = true;
      window.addEventListener('dragover', (e) => e.preventDefault());
      window.addEventListener('drop', (e) => {
        e.preventDefault();
        if (e.isTrusted) window.__drops.drops += 1;
        for (const f of e.dataTransfer ? e.dataTransfer.files : [])
          f.arrayBuffer().then((b) => window.__drops.files.push([f.name, ...new Uint8Array(b)]));
      });
    }
    return 0;)JS");
}

// A file dragged across the window and taken elsewhere was never handed over:
// a drop of plain text after it grants no read and gives the page no file.
TEST_F(Picks, ADragAcrossTheWindowThenATextDropGrantsNothing) {
  const std::string file = path("passing.ifc");
  std::ofstream(file) << "passing by";
  record_drops();
  const int dropped = g_shell->dropped_files();
  drag_onto_view(file, false, /*drop=*/false);
  drag_onto_view("just some words", /*text=*/true);
  spin_until([] { return js_ok("return window.__drops.drops;") != "0"; }, "text dropped");
  // Time for a read the bridge might have started to arrive.
  js_ok("await new Promise((r) => setTimeout(r, 300)); return 0;");
  EXPECT_EQ(js_ok("return [window.__drops.drops, window.__drops.files];"), "[1,[]]");
  EXPECT_EQ(g_shell->dropped_files(), dropped);
  EXPECT_EQ(read_rejection(file), quoted(forbidden_path_text(file)));
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
}

// File names are any bytes but "/": a backslash is a letter of the name, and a
// name that is not UTF-8 reaches the page in its display form (U+FFFD for each
// stray byte). Either way the file's bytes arrive, dropped or chosen.
TEST_F(Picks, ANonUtf8AndABackslashNameArriveWhole) {
  struct Case {
    std::string name, shown, bytes, json;
  };
  const Case cases[] = {
      {"caf\xe9 plan.ifc", "caf\xef\xbf\xbd plan.ifc", "AB", "65,66"},
      {"back\\slash.ifc", "back\\slash.ifc", "C\\", "67,92"},
      {"quote\" and ');alert(1);('.ifc", "quote\" and ');alert(1);('.ifc", "Q", "81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string file = path(c.name.c_str()), shown = path(c.shown.c_str());
    std::ofstream(file, std::ios::binary) << c.bytes;
    record_drops();
    drag_onto_view(file);
    spin_until([] { return js_ok("return window.__drops.files.length;") != "0"; }, "dropped file reached the page");
    EXPECT_EQ(js_ok("return window.__drops.files;"), "[[" + json_quoted(c.shown) + "," + c.json + "]]");
    // Chosen in the dialog: the page gets the path it can show and read back.
    EXPECT_EQ(pick(file), json_quoted(shown));
    EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " + json_quoted(shown) +
                    "}); return Array.from(b).join();"),
              quoted(c.json));
    fs::remove(file);
  }
}

// The host's channel and the drop hook exist only in the bridge's world: a
// script of the page reaches the host through `invoke` and nothing else, and
// cannot take over the bridge's port.
TEST_F(Picks, APageScriptOutsideTheBridgesWorldCannotCallTheHost) {
  EXPECT_EQ(js_ok(R"JS(
    return [typeof window.webkit, typeof window.__QUARNIX_NATIVE_DROP__,
            Object.getOwnPropertyNames(window.__QUARNIX_NATIVE__), Object.isFrozen(window.__QUARNIX_NATIVE__)];)JS"),
            "[\"undefined\",\"undefined\",[\"invoke\"],true]");
  EXPECT_EQ(in_bridge("return [typeof window.webkit.messageHandlers.quarnix.postMessage,"
                      " typeof window.__QUARNIX_NATIVE_DROP__];"),
            "[\"function\",\"function\"]");
  // A page that posts a port of its own as the bridge's, or replaces the
  // object, changes nothing: calls still reach the host and its checks.
  const std::string file = path("never chosen.ifc");
  std::ofstream(file) << "secret";
  EXPECT_EQ(js_ok(R"JS(
    const fake = new MessageChannel();
    fake.port1.onmessage = (e) => fake.port1.postMessage({ id: e.data.id, ok: true, value: 'faked' });
    window.postMessage({ quarnixBridge: 1 }, '*', [fake.port2]);
    await new Promise((r) => setTimeout(r, 50));
    const bridge = window.__QUARNIX_NATIVE__;
    try { window.__QUARNIX_NATIVE__ = { invoke: async () => 'replaced' }; } catch (e) {}
    try { delete window.__QUARNIX_NATIVE__; } catch (e) {}
    const replaced = window.__QUARNIX_NATIVE__ === bridge ? 'refused' : 'replaced';
    try { await window.__QUARNIX_NATIVE__.invoke('fs.read_file', { path: )JS" + quoted(file) + R"JS( }); return 'read'; }
    catch (e) { return [replaced, e]; })JS"),
            "[\"refused\"," + quoted(forbidden_path_text(file)) + "]");
  // The drop hook, even when reached, grants nothing by itself.
  in_bridge("window.__QUARNIX_NATIVE_DROP__(" + quoted(file) + "); return 0;");
  EXPECT_EQ(read_rejection(file), quoted(forbidden_path_text(file)));
  fs::remove(file);
}

// A file the user chose, swapped for a link (to the file itself or to a
// folder's) after the dialog answered, is not followed.
TEST_F(Picks, AFileSwappedForALinkAfterTheDialogIsRefused) {
  const std::string file = path("swapped.ifc"), secret = path("secret.ifc");
  std::ofstream(file) << "chosen";
  std::ofstream(secret) << "never chosen";
  EXPECT_EQ(pick(file), quoted(file));
  fs::remove(file);
  fs::create_symlink(secret, file);
  EXPECT_EQ(read_rejection(file), quoted(forbidden_path_text(file)));
  // And once the link is gone and the file is back, it reads again.
  fs::remove(file);
  std::ofstream(file) << "chosen";
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " + quoted(file) +
                  "}); return b.length;"),
            "6");
  fs::remove(file);
  fs::remove(secret);
}

// Every length and count the page sends is checked against a cap before the
// host loops over it or passes it on: each breach is refused at once with its
// figure, straight on the channel and through `invoke` alike.
TEST_F(Picks, EveryLengthAndCountFromThePageIsCapped) {
  struct Case {
    const char* message;
    std::string error;
  };
  const Case cases[] = {
      {"{cmd: 'dialog.open', args: {filters: Array.from({length: 100000}, () => 0)}}",
       "dialog.open: filters has 100000 items, more than the 16 allowed"},
      {"{cmd: 'dialog.open', args: {filters: Array.from({length: 17}, () => ({name: 'a', extensions: ['ifc']}))}}",
       "dialog.open: filters has 17 items, more than the 16 allowed"},
      {"{cmd: 'dialog.open', args: {filters: [{name: 'IFC', extensions: Array.from({length: 100000}, () => 'x')}]}}",
       "dialog.open: extensions has 100000 items, more than the 16 allowed"},
      {"{cmd: 'dialog.open', args: {filters: [{name: 'IFC', extensions: ['x'.repeat(257)]}]}}",
       "dialog.open: an item of extensions is 257 bytes, more than the 256 allowed"},
      {"{cmd: 'dialog.open', args: {filters: [{name: 'n'.repeat(300), extensions: ['ifc']}]}}",
       "dialog.open: name is 300 bytes, more than the 256 allowed"},
      {"{cmd: 'dialog.open', args: {title: 't'.repeat(257)}}",
       "dialog.open: title is 257 bytes, more than the 256 allowed"},
      {"{cmd: 'fs.read_file', args: {path: '/'.repeat(4097)}}",
       "fs.read_file: path is 4097 bytes, more than the 4096 allowed"},
      {"{cmd: 'dialog.save', args: {suggestedName: 'a'.repeat(5000), bytesBase64: 'AAAA'}}",
       "dialog.save: suggestedName is 5000 bytes, more than the 4096 allowed"},
      {"{cmd: 'dialog.save', args: {suggestedName: 'a.png', mimeType: 'm'.repeat(300), bytesBase64: 'AAAA'}}",
       "dialog.save: mimeType is 300 bytes, more than the 256 allowed"},
      {"{cmd: 'c'.repeat(1000), args: {}}",
       "malformed native command: the command name is longer than 256 bytes"},
  };
  const int shows = g_dialog->shows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(in_bridge(std::string("try { await window.webkit.messageHandlers.quarnix.postMessage(") +
                        c.message + "); return 'ran'; } catch (e) { return e.message; }"),
              quoted(c.error));
  }
  // Through `invoke`, the same; and lists too long to copy at all (a sparse
  // array of four billion slots) are refused before they are copied.
  for (const auto& [args, error] : {
           std::pair<std::string, std::string>{"{title: 't'.repeat(257)}",
                                               "dialog.open: title is 257 bytes, more than the 256 allowed"},
           {"{filters: huge}", "dialog.open: a list of 4294967295 items is more than the 65536 the host takes"},
           {"{filters: [{name: 'IFC', extensions: huge}]}",
            "dialog.open: a list of 4294967295 items is more than the 65536 the host takes"},
       }) {
    SCOPED_TRACE(args);
    EXPECT_EQ(js_ok("const huge = []; huge.length = 4294967295; try { await window.__QUARNIX_NATIVE__.invoke("
                    "'dialog.open', " + args + "); return 'ran'; } catch (e) { return e; }"),
              quoted(error));
    EXPECT_EQ(in_bridge("const huge = []; huge.length = 4294967295; try { await window.__QUARNIX_NATIVE__.invoke("
                        "'dialog.open', " + args + "); return 'ran'; } catch (e) { return e; }"),
              quoted(error));
  }
  EXPECT_EQ(g_dialog->shows, shows);
}

// A large file is read on a thread of the host's own while the window goes on
// drawing, and the page hears how far the read got.
TEST_F(Picks, ALargeReadKeepsTheWindowDrawingAndReportsProgress) {
  const std::string file = path("large.ifc");
  const std::uint64_t size = std::uint64_t(96) << 20;
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (std::uint64_t at = 0; at < size; at += block.size()) out << block;
  }
  pick(file);
  int host_ticks = 0;
  guint tick = g_timeout_add(5, +[](gpointer n) -> gboolean { ++*static_cast<int*>(n); return G_SOURCE_CONTINUE; },
                             &host_ticks);
  const std::string result = js_ok(R"JS(
    const progress = [];
    const hear = (e) => progress.push([e.detail.loaded, e.detail.total]);
    window.addEventListener('quarnix-native-progress', hear);
    let frames = 0, reading = true;
    const frame = () => { if (reading) { frames += 1; requestAnimationFrame(frame); } };
    requestAnimationFrame(frame);
    const bytes = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', { path: )JS" + quoted(file) + R"JS( });
    reading = false;
    window.removeEventListener('quarnix-native-progress', hear);
    const rising = progress.every((p, i) => i === 0 || p[0] >= progress[i - 1][0]);
    return [bytes.length, bytes[bytes.length - 1], frames > 1, progress.length > 2, rising, progress[0],
            progress[progress.length - 1]];)JS", 300);
  g_source_remove(tick);
  const std::string n = std::to_string(size);
  // Length, last byte, frames drawn during the read, several progress steps,
  // rising, from none to all.
  EXPECT_EQ(result, "[" + n + ",120,true,true,true,[0," + n + "],[" + n + "," + n + "]]");
  EXPECT_GT(host_ticks, 1) << "the window's loop did not run during the read";
  fs::remove(file);
}

// A script in the page can start a drag carrying any URI list, a local path
// included; the user then drops it within the window. That is not the user
// handing over a file, so the host grants no read and hands the page nothing.
TEST_F(Picks, ADragStartedByThePageGrantsNoRead) {
  const std::string target = path("other.ifc");
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  js_ok(std::string("const uri = ") + quoted(uri) + ";" + R"JS(
    window.__inside = { ended: false, files: 0, drops: 0 };
    const handle = document.createElement('div');
    handle.id = 'page-drag-source';
    handle.draggable = true;
    handle.textContent = 'drag me';
    handle.style.cssText = 'position:fixed;left:100px;top:100px;width:200px;height:200px;' +
      'background:#c33;z-index:2147483647';
    handle.addEventListener('dragstart', (e) => {
      e.dataTransfer.setData('text/uri-list', uri);
      e.dataTransfer.setData('text/plain', uri);
      e.dataTransfer.effectAllowed = 'copy';
    });
    handle.addEventListener('dragend', () => { window.__inside.ended = true; });
    window.addEventListener('dragover', (e) => e.preventDefault());
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      window.__inside.drops += 1;
      window.__inside.files += e.dataTransfer.files.length;
    });
    document.body.append(handle);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return 0;)JS");
  g_free(uri);

  const int dropped = g_shell->dropped_files(), refused = g_shell->refused_inside_drops();
  auto settle = [] {
    for (int i = 0; i < 20; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5000);
    }
  };
  const int sx = 200, sy = 200, tx = 700, ty = 500;
  test_pointer::move_test_pointer(sx, sy);
  settle();
  test_pointer::press_test_button(true);
  settle();
  for (int step = 1; step <= 12; ++step) {
    test_pointer::move_test_pointer(sx + (tx - sx) * step / 12, sy + (ty - sy) * step / 12);
    settle();
  }
  test_pointer::press_test_button(false);
  settle();
  spin_until([] { return js_ok("return window.__inside.ended;") == "true"; }, "page drag ended");
  settle();

  // The drag did reach the host as a drop, and was recognised as the page's own.
  EXPECT_GT(g_shell->refused_inside_drops(), refused);
  EXPECT_EQ(g_shell->dropped_files(), dropped);
  EXPECT_EQ(js_ok("return window.__inside.files;"), "0");
  EXPECT_EQ(read_rejection(target), quoted(forbidden_path_text(target)));
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  js_ok("document.getElementById('page-drag-source').remove(); return 0;");
}

// Distinct colours in the visible view, over the columns from `left` on.
struct Snapshot {
  int width = 0, height = 0;
  std::size_t colours = 0;
};

Snapshot snapshot(int left = 0) {
  struct Wait {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } wait;
  webkit_web_view_get_snapshot(
      g_shell->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        w->done = true;
      },
      &wait);
  spin_until([&] { return wait.done; }, "snapshot");
  Snapshot shot;
  if (!wait.surface) return shot;
  cairo_surface_t* image = cairo_surface_map_to_image(wait.surface, nullptr);
  shot.width = cairo_image_surface_get_width(image);
  shot.height = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::set<uint32_t> colours;
  for (int y = 0; y < shot.height; y += 2)
    for (int x = left; x < shot.width; x += 2) {
      uint32_t px;
      std::memcpy(&px, data + y * stride + x * 4, sizeof px);
      colours.insert(px);
    }
  shot.colours = colours.size();
  cairo_surface_unmap_image(wait.surface, image);
  // For a look at what the view showed: QUARNIX_SNAPSHOT_DIR=/some/folder.
  if (const char* dir = g_getenv("QUARNIX_SNAPSHOT_DIR")) {
    static int n = 0;
    std::string file = std::string(dir) + "/window-" + std::to_string(++n) + ".png";
    cairo_surface_write_to_png(wait.surface, file.c_str());
  }
  cairo_surface_destroy(wait.surface);
  return shot;
}

TEST(Window, SnapshotIsNotBlank) {
  Snapshot shot = snapshot();
  EXPECT_EQ(shot.width, kWindowWidth);
  EXPECT_EQ(shot.height, kWindowHeight);
  EXPECT_GT(shot.colours, 8u) << "the view shows (nearly) a single colour";
}

TEST(Window, NothingIsDownloaded) {
  const fs::path downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                 ? g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                 : g_get_home_dir();
  for (const char* uri : {"quarnix://app/index.html", "https://example.com/model.ifc"}) {
    SCOPED_TRACE(uri);
    int before = g_shell->refused_downloads();
    g_object_unref(webkit_web_view_download_uri(g_shell->view(), uri));
    spin_until([&] { return g_shell->refused_downloads() > before; }, "download refused");
  }
  // A page's own download link goes the same way.
  int before = g_shell->refused_downloads();
  js_ok("const a = document.createElement('a'); a.href = '/index.html'; a.download = 'page.html';"
        " document.body.append(a); a.click(); a.remove(); return 0;");
  spin_until([&] { return g_shell->refused_downloads() > before; }, "page download refused");
  EXPECT_FALSE(fs::exists(downloads / "page.html"));
  EXPECT_FALSE(fs::exists(downloads / "model.ifc"));
}

TEST(Window, TheContextMenuKeepsOnlyTextActions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction a :
       {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(a));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  EXPECT_TRUE(keep_text_actions(menu));
  std::vector<WebKitContextMenuAction> left;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next)
    left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data)));
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  g_object_unref(menu);

  WebKitContextMenu* navigation_only = webkit_context_menu_new();
  webkit_context_menu_append(navigation_only,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  EXPECT_FALSE(keep_text_actions(navigation_only));
  g_object_unref(navigation_only);
}

TEST(Window, APageWhoseProcessEndsComesBackToTheStartPage) {
  js_ok("window.__marker = 1; return 0;");
  int restarts = g_shell->page_restarts();
  bool loaded = false;
  gulong id = g_signal_connect(g_shell->view(), "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                               }),
                               &loaded);
  webkit_web_view_terminate_web_process(g_shell->view());
  spin_until([&] { return loaded; }, "page back after its process ended");
  g_signal_handler_disconnect(g_shell->view(), id);
  EXPECT_EQ(g_shell->page_restarts(), restarts + 1);
  EXPECT_EQ(js_ok("return [location.href, typeof window.__marker, typeof window.__QUARNIX_NATIVE__.invoke];"),
            "[" + quoted(std::string(kPageUrl)) + ",\"undefined\",\"function\"]");
}

// The desktop page itself: its start screen, its open buttons over the host's
// dialog, and models loading through the engine. Skipped while only the
// placeholder page is packaged.
class ShellFront : public Picks {
 protected:
  // A fresh page: the earlier suites dropped files on it.
  static void SetUpTestSuite() {
    Picks::SetUpTestSuite();
    bool loaded = false;
    gulong id = g_signal_connect(g_shell->view(), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                 }),
                                 &loaded);
    webkit_web_view_reload(g_shell->view());
    spin_until([&] { return loaded; }, "page reloaded");
    g_signal_handler_disconnect(g_shell->view(), id);
  }

  void SetUp() override {
    const PackedAsset* page = find_asset(packaged_assets(), "/index.html");
    auto html = page ? unpack_asset(packaged_assets(), *page) : std::nullopt;
    if (!html || std::string(html->begin(), html->end()).find("id=\"splash-open\"") == std::string::npos)
      GTEST_SKIP() << "the viewer page is not packaged";
  }

  static bool engine_packaged() { return first_asset_with_suffix(".wasm") != nullptr; }

  // Writes a packaged sample to this run's folder under `name`; its path.
  static std::string sample_copy(const char* sample, const char* name) {
    const PackedAsset* a = find_asset(packaged_assets(), std::string("/") + sample);
    if (!a) return {};
    auto bytes = unpack_asset(packaged_assets(), *a);
    if (!bytes) return {};
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return path(name);
  }

  static std::string text_of(const char* id) {
    return js_ok(std::string("return document.getElementById('") + id + "').textContent;");
  }

  // Waits until the status line leaves the loading states; the final status.
  static std::string settled_status(int guard_seconds = 60) {
    return js_ok(R"JS(
      const status = document.getElementById('status');
      const settled = (t) => t === '待機中' || t === '読み込み完了' || t === '失敗しました' ||
        t.startsWith('表示予算に達したため') || t.startsWith('このモデルには描画可能なジオメトリがありません');
      while (!settled(status.textContent)) await new Promise((r) => setTimeout(r, 20));
      return status.textContent;)JS",
                 guard_seconds);
  }

  // Waits for the open of a file shown as `name` to start, then for it to settle.
  static std::string opened_status(const std::string& name, int guard_seconds = 60) {
    spin_until([&] {
      return js_ok("return document.getElementById('diag-input').textContent.startsWith(" +
                   quoted(name + " — ") + ");") == "true";
    }, "open started", guard_seconds);
    return settled_status(guard_seconds);
  }

  static std::string error_box() {
    return js_ok("const e = document.getElementById('error'); return e.hidden ? null : e.textContent;");
  }

  // Clicks `button` and waits for the dialog to be shown.
  static void click_open(const char* button) {
    int before = g_dialog->shows;
    js_ok(std::string("document.getElementById('") + button + "').click(); return 0;");
    spin_until([&] { return g_dialog->shows == before + 1; }, "dialog shown from the page");
  }
};

TEST_F(ShellFront, StartScreenIsUpAndTheEngineLoadIsReported) {
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "false");
  EXPECT_EQ(text_of("diag-shell"), "\"desktop-wasm\"");
  if (engine_packaged()) {
    EXPECT_EQ(settled_status(), "\"待機中\"");
    EXPECT_EQ(error_box(), "null");
  } else {
    // No engine module: the start-up load fails visibly, and is retried by the next open.
    EXPECT_EQ(settled_status(), "\"失敗しました\"");
    EXPECT_EQ(js_ok("return document.getElementById('error').textContent.startsWith('wasm_init: ');"), "true");
  }
}

TEST_F(ShellFront, BothButtonsShareOneDialogAndACancelChangesNothing) {
  const std::string status = text_of("status"), input = text_of("diag-input");
  const std::string splash = js_ok("return document.getElementById('splash').hidden;");
  click_open("splash-open");
  EXPECT_EQ(g_dialog->last.title, "IFC ファイルを選択");
  ASSERT_EQ(g_dialog->last.filters.size(), 1u);
  EXPECT_EQ(g_dialog->last.filters[0].name, "IFC (STEP Physical File)");
  EXPECT_EQ(g_dialog->last.filters[0].extensions, (std::vector<std::string>{"ifc", "IFC"}));
  int shows = g_dialog->shows;
  js_ok("document.getElementById('open-button').click(); return 0;");
  EXPECT_EQ(js_ok("return window.quarnix.opener.dialogUp;"), "true");
  EXPECT_EQ(g_dialog->shows, shows);
  g_dialog->answer(std::nullopt);
  spin_until([] { return js_ok("return window.quarnix.opener.dialogUp;") == "false"; }, "dialog closed");
  EXPECT_EQ(text_of("status"), status);
  EXPECT_EQ(text_of("diag-input"), input);
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), splash);
}

TEST_F(ShellFront, AFailedReadIsShownAsTheShellsFailure) {
  // The dialog answers with a file that is gone by the time it is read.
  click_open("open-button");
  g_dialog->answer(path("vanished.ifc"));
  spin_until([] { return error_box() != "null"; }, "failure shown");
  EXPECT_EQ(text_of("status"), "\"失敗しました\"");
  EXPECT_EQ(error_box(), quoted("native_open: " + forbidden_path_text(path("vanished.ifc")) + "\n\n" +
                                forbidden_path_text(path("vanished.ifc"))));
}

TEST_F(ShellFront, AFileTheHostRefusesIsShownWithTheHostsTextAtOnce) {
  // Over what the engine can hold: 1 GiB used to be read whole before the engine
  // refused it as out of memory.
  const std::string fifo = path("chosen pipe.ifc"), huge = path("chosen huge.ifc"),
                    over = path("chosen 1 GiB.ifc");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge).close();
  fs::resize_file(huge, std::uintmax_t(3) << 30);
  std::ofstream(over).close();
  fs::resize_file(over, std::uintmax_t(1) << 30);
  for (const auto& [file, text] : {std::pair{fifo, not_regular_file_text(fifo)},
                                   std::pair{huge, too_large_text(huge, std::uint64_t(3) << 30)},
                                   std::pair{over, too_large_text(over, std::uint64_t(1) << 30)}}) {
    SCOPED_TRACE(file);
    js_ok("document.getElementById('error').hidden = true; return 0;");
    click_open("open-button");
    g_dialog->answer(file);
    spin_until([] { return js_ok("return window.quarnix.opener.dialogUp;") == "false"; }, "dialog closed");
    spin_until([] { return error_box() != "null"; }, "refusal shown");
    EXPECT_EQ(text_of("status"), "\"失敗しました\"");
    EXPECT_EQ(error_box(), quoted("native_open: " + text + "\n\n" + text));
  }
  fs::remove(fifo);
  fs::remove(huge);
  fs::remove(over);
}

TEST_F(ShellFront, AChosenFileOpensUnderItsBaseNameAndACancelKeepsIt) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  const std::string file = sample_copy("synthetic-tower-1024p-8s.ifc", "picked tower.ifc");
  if (file.empty()) GTEST_SKIP() << "the tower sample is not packaged";
  click_open("splash-open");
  g_dialog->answer(file);
  EXPECT_EQ(opened_status("picked tower.ifc"), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "true");
  EXPECT_GT(snapshot(340).colours, 32u) << "no model on screen";

  const std::string chunks = text_of("diag-chunks"), input = text_of("diag-input");
  click_open("open-button");
  g_dialog->answer(std::nullopt);
  spin_until([] { return js_ok("return window.quarnix.opener.dialogUp;") == "false"; }, "dialog closed");
  EXPECT_EQ(text_of("status"), "\"読み込み完了\"");
  EXPECT_EQ(text_of("diag-chunks"), chunks);
  EXPECT_EQ(text_of("diag-input"), input);
}

TEST_F(ShellFront, ADroppedFileOpensUnderItsName) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  const std::string file = sample_copy("wall-with-opening-and-window.ifc", "dropped wall.ifc");
  if (file.empty()) GTEST_SKIP() << "the wall sample is not packaged";
  drag_file_onto_view(file);
  EXPECT_EQ(opened_status("dropped wall.ifc"), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
}

// The page shows a chosen file under its whole name, a backslash in it included.
TEST_F(ShellFront, AChosenFileWithABackslashInItsNameOpensUnderThatName) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  const std::string file = sample_copy("wall-with-opening-and-window.ifc", "wall\\east.ifc");
  if (file.empty()) GTEST_SKIP() << "the wall sample is not packaged";
  click_open("open-button");
  g_dialog->answer(file);
  EXPECT_EQ(opened_status("wall\\east.ifc"), "\"読み込み完了\"") << error_box();
  fs::remove(file);
}

// A model whose header has a string wrapped over two lines opens through the
// dialog like any other.
TEST_F(ShellFront, ThePileModelOpensThroughTheDialog) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  // The team's shared folder sits beside the repository.
  const fs::path pile = fs::path(QUARNIX_REPO_DIR) / ".." / "shared" / "bcf" / "cases" / "v2.1" / "Markup" /
                        "MaximumInformation" / "unzipped" / "IfcPile_01.ifc";
  if (!fs::exists(pile)) GTEST_SKIP() << pile << " is not on this machine";
  click_open("open-button");
  g_dialog->answer(fs::canonical(pile).string());
  EXPECT_EQ(opened_status("IfcPile_01.ifc"), "\"読み込み完了\"") << error_box();
}

TEST_F(ShellFront, ASampleFromThePickerLoads) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  if (!find_asset(packaged_assets(), "/synthetic-tower-1024p-8s.ifc")) GTEST_SKIP() << "the tower sample is not packaged";
  const std::string before = text_of("diag-input");
  js_ok(R"JS(
    const select = document.getElementById('fixture-select');
    select.value = 'synthetic-tower';
    select.dispatchEvent(new Event('change'));
    return 0;)JS");
  spin_until([&] { return text_of("diag-input") != before; }, "sample open started");
  EXPECT_EQ(settled_status(), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "true");
  EXPECT_GT(snapshot(340).colours, 32u) << "no model on screen";
}

// The page's own PNG button, as a user presses it: the save dialog comes up with a
// timestamped name, and the file the user names there holds the picture of the view.
TEST_F(ShellFront, ThePngButtonSavesTheViewThroughTheDialog) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  if (!find_asset(packaged_assets(), "/synthetic-tower-1024p-8s.ifc")) GTEST_SKIP() << "the tower sample is not packaged";
  // Whatever an earlier test left on screen, the sample opens afresh.
  js_ok(R"JS(
    document.getElementById('diag-input').textContent = '—';
    const select = document.getElementById('fixture-select');
    select.value = 'synthetic-tower';
    select.dispatchEvent(new Event('change'));
    return 0;)JS");
  spin_until([&] { return text_of("diag-input") != "\"—\""; }, "sample open started");
  ASSERT_EQ(settled_status(), "\"読み込み完了\"") << error_box();

  const int shows = g_dialog->shows;
  js_ok("document.getElementById('tool-screenshot').click(); return 0;");
  spin_until([&] { return g_dialog->shows == shows + 1; }, "save dialog shown");
  EXPECT_EQ(g_dialog->last.action, DialogAction::Save);
  const std::string suggested = g_dialog->last.suggested_name;
  EXPECT_TRUE(suggested.ends_with(".png")) << suggested;
  const fs::path chosen = dir_ / "the view.png";
  g_dialog->answer(chosen.string());
  spin_until([&] { return text_of("status").find("Saved ") != std::string::npos; }, "saved status");
  std::ifstream in(chosen, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(ShellFront, TheEngineRunsInAWorkerUnderThePagesPolicy) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  // The packaged worker starts from the page's origin and loads the engine module; a
  // worker from anywhere else (here a data: URL) is refused by the policy.
  EXPECT_EQ(js_ok(R"JS(
    const source = window.quarnix.source;
    await source.preload();
    const inWorker = source.workerCount > 0 && (await source.linearMemoryBytes()) >= 0;
    const foreign = await new Promise((done) => {
      try {
        const w = new Worker('data:text/javascript,postMessage(1)');
        w.onmessage = () => done('ran');
        w.onerror = () => done('refused');
        setTimeout(() => done('refused'), 3000);
      } catch (e) {
        done('refused');
      }
    });
    return [inWorker, foreign];)JS"),
            "[true,\"refused\"]");
  // A sample opened through it reaches the end of its load.
  const std::string file = sample_copy("wall-with-opening-and-window.ifc", "worker wall.ifc");
  if (file.empty()) GTEST_SKIP() << "the wall sample is not packaged";
  click_open("open-button");
  g_dialog->answer(file);
  EXPECT_EQ(opened_status("worker wall.ifc"), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return window.quarnix.source.workerCount;"), "1");
}

// Resident memory of the page's web processes (workers are threads of it), in MiB; with
// `network`, the network process's too (it holds the data of the page's Blobs).
double web_process_rss_mib(bool network = false) {
  double total_kib = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, name;
    long ppid = -1, rss = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("PPid:", 0) == 0) ppid = std::stol(line.substr(5));
      if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    }
    if (ppid == ::getpid() && (name.find("WebKitWebProces") != std::string::npos ||
                               (network && name.find("WebKitNetworkP") != std::string::npos)))
      total_kib += double(rss);
  }
  return total_kib / 1024.0;
}

// Figures, not checks: the web process's resident memory at idle, after a large model
// and after switching to a small sample. Run with --gtest_also_run_disabled_tests
// --gtest_filter='*MemoryFigures*' and QUARNIX_LARGE_MODEL=/path/to/large.ifc (e.g. from
// `quarnix-samplegen building --storeys 100 --bays-x 21 --bays-y 21`).
TEST_F(ShellFront, DISABLED_MemoryFigures) {
  const char* large = g_getenv("QUARNIX_LARGE_MODEL");
  if (!engine_packaged() || !large) GTEST_SKIP() << "no engine module or no QUARNIX_LARGE_MODEL";
  const std::string small = sample_copy("wall-with-opening-and-window.ifc", "small wall.ifc");
  // Each figure is flushed at once: a run cut short still keeps what it measured.
  auto figure = [](const std::string& line) {
    std::printf("figure: %s\n", line.c_str());
    std::fflush(stdout);
  };
  auto mib = [](double v) { return std::to_string(static_cast<long>(v + 0.5)) + " MiB"; };
  auto settle = [] { js_ok("await new Promise((r) => setTimeout(r, 3000)); return 0;"); };
  settle();
  figure("web process resident memory at idle: " + mib(web_process_rss_mib()));
  using Clock = std::chrono::steady_clock;
  // The host's hand-over alone (the file granted first): the highest the web and network
  // processes reach while the page reads it as bytes, then as a Blob, and lets it go.
  click_open("open-button");
  g_dialog->answer(std::nullopt);
  {
    int shows = g_dialog->shows;
    js_ok(std::string("window.__grant = window.__QUARNIX_NATIVE__.invoke('dialog.open', ") + kDialogArgs +
          "); return 0;");
    spin_until([&] { return g_dialog->shows == shows + 1; }, "dialog shown");
    g_dialog->answer(std::string(large));
    js_ok("await window.__grant; return 0;");
  }
  for (const char* as : {"bytes", "blob"}) {
    settle();
    const double before = web_process_rss_mib(true);
    double most = before;
    guint watch = g_timeout_add(50, +[](gpointer p) -> gboolean {
      double& m = *static_cast<double*>(p);
      m = std::max(m, web_process_rss_mib(true));
      return G_SOURCE_CONTINUE;
    }, &most);
    js_ok("const r = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " + quoted(large) +
              (std::string(as) == "blob" ? ", as: 'blob'" : "") + "}); return r.size ?? r.length;",
          600);
    g_source_remove(watch);
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f", (most - before) / (double(fs::file_size(large)) / (1024.0 * 1024.0)));
    figure(std::string("the host's read as ") + as + ": peak " + mib(most - before) + " over idle (" + ratio +
           " x the file's size)");
  }
  settle();
  auto t0 = Clock::now();
  // The highest the web and network processes reach while the model is read and opened.
  const double idle = web_process_rss_mib(true);
  double peak = idle;
  guint sampler = g_timeout_add(50, +[](gpointer p) -> gboolean {
    double& most = *static_cast<double*>(p);
    most = std::max(most, web_process_rss_mib(true));
    return G_SOURCE_CONTINUE;
  }, &peak);
  click_open("open-button");
  g_dialog->answer(std::string(large));
  const std::string name = fs::path(large).filename().string();
  // The first chunk on screen: the engine has parsed and planned the whole file.
  spin_until([&] { return text_of("diag-open") != "\"—\"" && text_of("diag-input").find(name) != std::string::npos; },
             "first chunk of the large model", 1800);
  figure("large model (" + mib(double(fs::file_size(large)) / (1024.0 * 1024.0)) + "), first chunk after " +
         std::to_string(static_cast<long>(std::chrono::duration<double>(Clock::now() - t0).count())) +
         " s; web process resident memory " + mib(web_process_rss_mib()) + ", wasm memory " +
         text_of("diag-linear-bytes"));
  const std::string status = settled_status(1800);
  g_source_remove(sampler);
  const double file_mib = double(fs::file_size(large)) / (1024.0 * 1024.0);
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.1f", (peak - idle) / file_mib);
  figure("peak of the web and network processes during the read and open: " + mib(peak) + ", " + mib(peak - idle) +
         " over idle (" + ratio + " x the file's size)");
  settle();
  figure("large model " + status + " after " +
         std::to_string(static_cast<long>(std::chrono::duration<double>(Clock::now() - t0).count())) +
         " s, chunks " + text_of("diag-chunks") + "; web process resident memory " + mib(web_process_rss_mib()));
  click_open("open-button");
  g_dialog->answer(small);
  const std::string after = opened_status("small wall.ifc", 600);
  settle();
  figure("after switching to the wall sample (" + after + "): web process resident memory " +
         mib(web_process_rss_mib()) + ", engine workers " + js_ok("return window.quarnix.source.workerCount;"));
  // The old model's memory goes back when the web view collects it (its worker and its
  // chunks), which takes a few seconds more than the switch itself.
  // The settle above waited 3 s; these wait 7 s and 20 s more.
  for (const auto& [seconds, more_ms] : {std::pair{10, 7000}, std::pair{30, 20000}}) {
    js_ok("await new Promise((r) => setTimeout(r, " + std::to_string(more_ms) + ")); return 0;", 60);
    figure(std::to_string(seconds) + " s after the switch: web process resident memory " + mib(web_process_rss_mib()));
  }
}

// Figures, not checks: run with --gtest_also_run_disabled_tests --gtest_filter='*Figures*'.
TEST_F(ShellFront, DISABLED_Figures) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

  // Start-up: a second window, from creation to its start screen drawn.
  {
    auto t0 = Clock::now();
    ScriptedDialog dialog;
    Shell second(nullptr, dialog);
    bool loaded = false;
    g_signal_connect(second.view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    spin_until([&] { return loaded; }, "second window loaded");
    std::printf("figure: start-up to page loaded: %.0f ms\n", ms(Clock::now() - t0));
    Shell* first = g_shell;
    g_shell = &second;
    js_ok("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
          " return document.getElementById('splash').hidden;");
    g_shell = first;
    std::printf("figure: start-up to start screen: %.0f ms\n", ms(Clock::now() - t0));
    g_signal_handlers_disconnect_by_data(second.view(), &loaded);
  }

  const std::string file = sample_copy("synthetic-office-10018p-16s.ifc", "office.ifc");
  if (file.empty()) GTEST_SKIP() << "the office sample is not packaged";
  click_open("open-button");
  auto t0 = Clock::now();
  g_dialog->answer(file);
  std::string status = opened_status("office.ifc", 900);
  std::printf("figure: synthetic office, dialog answer to %s: %.0f ms\n", status.c_str(),
              ms(Clock::now() - t0));
  std::printf("figure: diagnostics: chunks %s, vertices %s, triangles %s, open_ifc %s, wasm memory %s\n",
              text_of("diag-chunks").c_str(), text_of("diag-vertices").c_str(),
              text_of("diag-triangles").c_str(), text_of("diag-open").c_str(),
              text_of("diag-linear-bytes").c_str());
  snapshot();  // kept when QUARNIX_SNAPSHOT_DIR is set
  // The orbit frame rate, when the page has the benchmark hook.
  std::printf("figure: synthetic office orbit for 5 s: %s\n",
              js_ok("const b = window.quarnix.benchmark;"
                    " if (!b || typeof b.orbit !== 'function') return 'no benchmark hook in this page';"
                    " const r = await b.orbit(5000); return `${r.frames} frames, ${r.fps.toFixed(1)} frames/s`;",
                    120)
                  .c_str());
}

// Figures, not checks: where the time of a large open goes, phase by phase, from the
// dialog's answer (the host's read and hand-over of the file, the copy into the module,
// parse, plan, the first chunk). Run with --gtest_also_run_disabled_tests
// --gtest_filter='*PhaseFigures*' and QUARNIX_LARGE_MODEL=/path/to/large.ifc.
TEST_F(ShellFront, DISABLED_PhaseFigures) {
  const char* large = g_getenv("QUARNIX_LARGE_MODEL");
  if (!engine_packaged() || !large) GTEST_SKIP() << "no engine module or no QUARNIX_LARGE_MODEL";
  // Run alone, this test can come before the page's script has set its hooks.
  spin_until([] { return js_ok("return Boolean(window.quarnix && window.quarnix.source);") == "true"; },
             "the page's hooks");
  // Page-side timestamps: when the file reached the engine source, the first and last
  // step of each phase the worker reports, and the first chunk asked and answered.
  js_ok(R"JS(
    const source = window.quarnix.source;
    const log = [];
    window.__phaseLog = log;
    const mark = (what) => log.push([what, performance.now()]);
    const openBlob = source.openBlob.bind(source);
    source.openBlob = (blob, options = {}) => {
      mark('file handed to the engine source');
      const onProgress = options.onProgress;
      const seen = new Set();
      return openBlob(blob, { ...options, onProgress: (phase, done, total) => {
        if (!seen.has(phase)) { seen.add(phase); mark(phase + ' first step'); }
        if (done === total) mark(phase + ' done');
        if (onProgress) onProgress(phase, done, total);
      } }).then((h) => { mark('open answered'); return h; });
    };
    window.__firstChunk = new Promise((resolve) => { window.__firstChunkSeen = resolve; });
    // Every call between the open and the first chunk, by its first use.
    for (const name of ['manifest', 'stats', 'guidTable', 'linearMemoryBytes', 'spatialTree', 'chunkStyles', 'chunk']) {
      const f = source[name];
      if (typeof f !== 'function') continue;
      let first = true;
      source[name] = (...args) => {
        const isFirst = first && log.length > 0;
        if (isFirst) { first = false; mark(name + ' asked'); }
        return f.apply(source, args).then((v) => {
          if (isFirst) mark(name + ' answered');
          if (isFirst && name === 'chunk') window.__firstChunkSeen();
          return v;
        });
      };
    }
    return 0;)JS");
  click_open("open-button");
  js_ok("window.__phaseT0 = performance.now(); return 0;");
  g_dialog->answer(std::string(large));
  const std::string name = fs::path(large).filename().string();
  js_ok("await window.__firstChunk; return 0;", 1800);
  std::string lines = js_ok("let prev = window.__phaseT0; return window.__phaseLog.map(([w, t]) => {"
                    " const line = `  ${((t - window.__phaseT0) / 1000).toFixed(2).padStart(8)} s"
                    " (+${((t - prev) / 1000).toFixed(2)})  ${w}`; prev = t; return line; }).join('\\n');");
  // The JSON string's quotes and escapes off, so the lines print as lines.
  gchar* plain = g_strcompress(lines.size() >= 2 ? lines.substr(1, lines.size() - 2).c_str() : "");
  std::printf("figure: phases of %s (%.0f MiB), seconds after the dialog's answer:\n%s\n", name.c_str(),
              double(fs::file_size(large)) / (1024.0 * 1024.0), plain);
  g_free(plain);
  std::fflush(stdout);
  const std::string status = settled_status(1800);
  std::printf("figure: %s %s %.2f s after the dialog's answer, chunks %s\n", name.c_str(), status.c_str(),
              std::stod(js_ok("return (performance.now() - window.__phaseT0) / 1000;")), text_of("diag-chunks").c_str());
  // The host's hand-over alone, the file now being one the dialog returned: the bytes
  // streamed and counted, then the whole file as the Blob the page opens.
  std::printf("figure: %s read through the host: %s\n", name.c_str(),
              in_bridge("const t0 = performance.now();"
                    " const r = await window.webkit.messageHandlers.quarnix.postMessage("
                    "   {cmd: 'fs.read_file', args: {path: " + quoted(large) + "}});"
                    " const reader = (await fetch(r.bytesUrl, {cache: 'no-store'})).body.getReader();"
                    " let n = 0, pieces = [];"
                    " for (;;) { const {done, value} = await reader.read(); if (done) break; n += value.length; pieces.push(value); }"
                    " const ta = performance.now();"
                    " const joined = new Blob(pieces); pieces = pieces.length;"
                    " const tb = performance.now();"
                    " await joined.slice(0, 16 << 20).arrayBuffer();"
                    " const tc = performance.now();"
                    " const t1 = performance.now();"
                    " const blob = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " + quoted(large) +
                    ", as: 'blob'});"
                    " const t2 = performance.now();"
                    " return `streamed ${n} bytes in ${pieces} pieces in ${((ta - t0) / 1000).toFixed(2)} s,"
                    " joined into a Blob in ${((tb - ta) / 1000).toFixed(2)} s, its first 16 MiB read back in"
                    " ${((tc - tb) / 1000).toFixed(2)} s;"
                    " as a Blob of ${blob.size} bytes in ${((t2 - t1) / 1000).toFixed(2)} s`;", 600)
                  .c_str());
}

// A picture of any model in the window, for a look by eye: run with
// --gtest_also_run_disabled_tests --gtest_filter='*PictureOfAModel*', with
// QUARNIX_PICTURE_MODEL=/path/to/model.ifc and QUARNIX_SNAPSHOT_DIR=/folder.
// The element under the view's centre is picked so the properties show.
TEST_F(ShellFront, DISABLED_PictureOfAModel) {
  const char* model = g_getenv("QUARNIX_PICTURE_MODEL");
  if (!engine_packaged() || !model) GTEST_SKIP() << "no engine module or no QUARNIX_PICTURE_MODEL";
  click_open("open-button");
  g_dialog->answer(std::string(model));
  std::string name = fs::path(model).filename().string();
  EXPECT_EQ(opened_status(name, 300), "\"読み込み完了\"") << error_box();
  js_ok(R"JS(
    const canvas = document.querySelector('canvas');
    const r = canvas.getBoundingClientRect();
    for (const type of ['pointerdown', 'pointerup', 'click']) {
      canvas.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: r.left + r.width / 2,
        clientY: r.top + r.height / 2, button: 0, pointerId: 1, isPrimary: true}));
    }
    await new Promise((done) => setTimeout(done, 1500));
    return 0;)JS");
  snapshot();
  js_ok("document.getElementById('properties').scrollIntoView({block: 'start'});"
        " await new Promise((done) => setTimeout(done, 500)); return 0;");
  snapshot();
}

int main(int argc, char** argv) {
  if (argc == 3 && (std::string(argv[1]) == "--drag-source" || std::string(argv[1]) == "--drag-text")) {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    return run_drag_source(argv[2], std::string(argv[1]) == "--drag-text");
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: cannot open a display\n", std::string(kStartFailure).c_str());
    return 1;
  }
  ScriptedDialog dialog;
  g_dialog = &dialog;
  auto shell = std::make_unique<Shell>(nullptr, dialog);
  g_shell = shell.get();
  bool loaded = false;
  g_signal_connect(shell->view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  spin_until([&] { return loaded; }, "page loaded");
  int status = RUN_ALL_TESTS();
  g_signal_handlers_disconnect_by_data(shell->view(), &loaded);
  shell.reset();
  return status;
}
