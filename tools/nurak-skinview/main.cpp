// nurak-skinview: renders a layout of the skin, offscreen to a PNG and/or a
// JSON list of its named controls, or in a window to look at.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/register_controls.h"
#include "profile/json_file_store.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/skin_folder.h"
#include "ui/window_impl_base.h"

namespace {

using namespace nurak::ui;

constexpr const char* kUsage =
    "usage: nurak-skinview LAYOUT [--skin DIR] [--size WxH] [--scale F] [--lang FILE]\n"
    "                             [--png OUT] [--dump OUT.json]\n"
    "  LAYOUT          a resource id of res.xml, a skin-relative layout or a layout file\n"
    "  --skin DIR      the skin folder (default: the shipped skin)\n"
    "  --size WxH      window size in pixels (default: the layout's, scaled)\n"
    "  --scale F       DPI scale, 1 = 96 DPI (default 1)\n"
    "  --lang FILE     language file of the skin for resource texts\n"
    "  --png OUT       write a picture of the window\n"
    "  --dump OUT      write every named control as JSON (geometry in window pixels)\n"
    "Without --png and --dump the window is shown.\n";

struct Options {
    std::string layout;
    std::string skin;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    std::string lang;
    std::string png;
    std::string dump;
};

[[noreturn]] void Usage(const std::string& error) {
    std::fprintf(stderr, "nurak-skinview: %s\n%s", error.c_str(), kUsage);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--skin") {
            o.skin = value();
        } else if (arg == "--size") {
            const std::string v = value();
            if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                Usage("--size takes WxH, e.g. 800x572");
        } else if (arg == "--scale") {
            char* end = nullptr;
            const std::string v = value();
            o.scale = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(o.scale >= 0.5 && o.scale <= 5)) Usage("--scale takes 0.5 to 5");
        } else if (arg == "--lang") {
            o.lang = value();
        } else if (arg == "--png") {
            o.png = value();
        } else if (arg == "--dump") {
            o.dump = value();
        } else if (!arg.empty() && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else if (o.layout.empty()) {
            o.layout = arg;
        } else {
            Usage("one layout only");
        }
    }
    if (o.layout.empty()) Usage("no layout given");
    return o;
}

class PreviewWnd : public WindowImplBase {
  public:
    explicit PreviewWnd(std::string skin) : skin_(std::move(skin)) {}

  protected:
    std::string GetWindowClassName() const override { return "SkinView"; }
    std::string GetSkinFile() override { return skin_; }
    void OnFinalMessage(WindowHandle) override { QApplication::quit(); }

  private:
    std::string skin_;
};

Json::Value Describe(CControlUI* c) {
    Json::Value v(Json::objectValue);
    v["name"] = c->GetName();
    v["class"] = c->GetClass();
    v["x"] = c->GetX();
    v["y"] = c->GetY();
    v["w"] = c->GetWidth();
    v["h"] = c->GetHeight();
    v["visible"] = c->IsVisible();
    v["enabled"] = c->IsEnabled();
    v["text"] = c->GetText();
    return v;
}

void CollectNamed(CControlUI* c, Json::Value& out) {
    if (c == nullptr) return;
    if (!c->GetName().empty()) out.append(Describe(c));
    if (auto* container = static_cast<CContainerUI*>(c->GetInterface("Container")))
        for (int i = 0; i < container->GetCount(); ++i) CollectNamed(container->GetItemAt(i), out);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const bool offscreen = !o.png.empty() || !o.dump.empty();
    if (offscreen) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Layouts of the program use its own controls as well as the layer's.
    nurak::controls::RegisterSystemControls();

    const std::filesystem::path skin = o.skin.empty() ? DefaultSkinFolder() : std::filesystem::path(o.skin);
    CPaintManagerUI::SetInstance();
    CPaintManagerUI::SetResourcePath(skin.string());
    CResourceManager* resources = CResourceManager::GetInstance();
    std::error_code error;
    if (std::filesystem::is_regular_file(skin / "res.xml", error) && !resources->LoadResource("res.xml")) {
        std::fprintf(stderr, "nurak-skinview: %s\n", resources->LastError().c_str());
        return 1;
    }
    if (!o.lang.empty() && !resources->LoadLanguage(o.lang)) {
        std::fprintf(stderr, "nurak-skinview: %s\n", resources->LastError().c_str());
        return 1;
    }
    // A layout file outside the skin is read from where it is.
    std::string layout = o.layout;
    if (std::filesystem::is_regular_file(layout, error)) layout = std::filesystem::absolute(layout).string();

    auto* window = new PreviewWnd(layout);
    if (window->Create(0, "nurak-skinview", WS_POPUP, 0) == 0) {
        std::fprintf(stderr, "nurak-skinview: %s\n", window->GetSkinError().c_str());
        delete window;
        return 1;
    }
    CPaintManagerUI& pm = window->GetPaintManager();
    const int dpi = static_cast<int>(std::lround(96 * o.scale));
    if (dpi != 96) pm.SetDPI(dpi);
    if (o.width > 0) window->ResizeClient(o.width, o.height);
    window->ShowWindow(true, !offscreen);
    QApplication::processEvents();
    pm.UpdateLayout(true);
    QApplication::processEvents();

    int result = 0;
    if (!o.png.empty()) {
        const QPixmap picture = window->widget()->grab();
        if (!picture.save(QString::fromStdString(o.png), "PNG")) {
            std::fprintf(stderr, "nurak-skinview: cannot write %s\n", o.png.c_str());
            result = 1;
        }
    }
    if (!o.dump.empty()) {
        Json::Value controls(Json::arrayValue);
        CollectNamed(pm.GetRoot(), controls);
        std::ofstream out(o.dump, std::ios::binary);
        out << nurak::profile::FormatJsonText(controls);
        if (!out) {
            std::fprintf(stderr, "nurak-skinview: cannot write %s\n", o.dump.c_str());
            result = 1;
        }
    }
    if (offscreen) {
        window->DestroyWindow();
        delete window;
        return result;
    }
    return QApplication::exec();
}
