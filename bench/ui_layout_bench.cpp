// Cost of building and laying out windows the size of a device page.
//
// ParseLayoutText is the baseline: parsing the layout's XML alone.
// BuildKeyboardPage builds the control tree (126 key buttons over a picture,
// a panel of labels, sliders and options: ~400 controls with their widgets);
// RelayoutKeyboardPage is one full layout pass after a size change;
// RepaintKeyboardPage paints the whole window into an image offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <pugixml.hpp>

#include <cstdlib>
#include <string>

#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/paint_manager.h"
#include "ui/window_impl_base.h"

namespace {

using namespace nurak::ui;

std::string KeyboardPage() {
    std::string xml = R"(<Window size="1000,640"><HorizontalLayout bkcolor="#FF17181C">)";
    xml += R"(<Container name="picture" width="640" bkcolor="#FF202228">)";
    for (int i = 0; i < 126; ++i) {
        // Keys sit on a 21-column grid with a 29 by 34 pitch, each 27 wide and 30 tall; key 22
        // lands in column 1, row 1, giving pos "39,54,66,84", and the last row (keys 105 to 125)
        // starts at y 190.
        const int x = 10 + (i % 21) * 29;
        const int y = 20 + (i / 21) * 34;
        xml += "<Button name=\"key_" + std::to_string(i) + "\" float=\"true\" pos=\"" + std::to_string(x) + "," +
               std::to_string(y) + "," + std::to_string(x + 27) + "," + std::to_string(y + 30) + "\" text=\"K\"/>";
    }
    xml += R"(</Container><VerticalLayout inset="12,12,12,12" childpadding="6" vscrollbar="true">)";
    // Sixty setting rows, whose options fall into four groups by i % 4.
    for (int i = 0; i < 60; ++i) {
        xml += "<HorizontalLayout height=\"28\" childpadding=\"8\"><Label text=\"Setting " + std::to_string(i) +
               "\" width=\"110\"/><Slider min=\"0\" max=\"100\" value=\"" + std::to_string(i) +
               "\"/><Option group=\"g" + std::to_string(i % 4) + "\" width=\"40\" text=\"On\"/></HorizontalLayout>";
    }
    xml += "</VerticalLayout></HorizontalLayout></Window>";
    return xml;
}

class PageWnd : public WindowImplBase {
  public:
    explicit PageWnd(std::string xml) : xml_(std::move(xml)) {}

  protected:
    std::string GetWindowClassName() const override { return "BenchPage"; }
    // Hands the framework the page's XML text, which the constructor took in.
    std::string GetSkinFile() override { return xml_; }

  private:
    std::string xml_;
};

void ParseLayoutText(benchmark::State& state) {
    // Built once outside the timed loop, so only the parse is measured.
    const std::string xml = KeyboardPage();
    for (auto _ : state) {
        // A fresh document each iteration, so each parse starts empty.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()));
    }
}
BENCHMARK(ParseLayoutText)->Unit(benchmark::kMicrosecond);

void BuildKeyboardPage(benchmark::State& state) {
    const std::string xml = KeyboardPage();
    for (auto _ : state) {
        // A new paint manager and builder each iteration, so no state from an earlier build
        // carries over.
        CPaintManagerUI pm;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml, nullptr, &pm);
        benchmark::DoNotOptimize(root);
        delete root;
        // Runs the posted deferred deletions now, so objects queued for later deletion are freed
        // within this iteration and do not pile up across iterations.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BuildKeyboardPage)->Unit(benchmark::kMillisecond);

void RelayoutKeyboardPage(benchmark::State& state) {
    PageWnd window(KeyboardPage());
    window.Create(0, "bench", WS_POPUP, 0, 0, 0, 1000, 640);
    int grow = 0;
    for (auto _ : state) {
        // grow flips between 1 and 0, so the width alternates 1001, 1000, 1001 and every iteration
        // is a real size change.
        window.ResizeClient(1000 + (grow ^= 1), 640);
        window.GetPaintManager().UpdateLayout(true);
    }
    window.DestroyWindow();
}
BENCHMARK(RelayoutKeyboardPage)->Unit(benchmark::kMicrosecond);

void RepaintKeyboardPage(benchmark::State& state) {
    PageWnd window(KeyboardPage());
    window.Create(0, "bench", WS_POPUP, 0, 0, 0, 1000, 640);
    // Shown and its pending events handled before timing, so the first measured paint works on a
    // window that is already up.
    window.ShowWindow(true, false);
    QApplication::processEvents();
    QImage image(1000, 640, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter ends at the close of each iteration, finishing that paint before the next
        // one starts.
        QPainter painter(&image);
        window.widget()->render(&painter);
    }
    window.DestroyWindow();
}
BENCHMARK(RepaintKeyboardPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform must be set before the application is constructed, since the platform
    // is chosen then.
    QApplication app(argc, argv);
    // Runs after QApplication, which takes its own options out of argc and argv, leaving the rest
    // for the benchmark flags.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
