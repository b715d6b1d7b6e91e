// Shape computation for the default skin and a 1000 x 1000 skin (target: under 30 ms), and
// loading the default skin and showing its first painted window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <string>

#include "core/MessageCatalogue.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/Skin.h"
#include "ui/SkinImage.h"
#include "ui/SkinShape.h"

namespace {

std::string SourceDir() {
  const char* s = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(s ? s : QUORVEL_SOURCE_DIR_DEFAULT) + "/";
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

const QRgb kKey = qRgb(255, 0, 255);

void BM_WindowShapeDefaultSkin(benchmark::State& state) {
  const QImage img = ui::LoadSkinImage("quorvel-skin.png", SourceDir() + "resources/");
  if (img.isNull()) return state.SkipWithError("default skin image missing");
  for (auto _ : state) benchmark::DoNotOptimize(ui::ComputeWindowShape(img, kKey));
}
BENCHMARK(BM_WindowShapeDefaultSkin)->Unit(benchmark::kMillisecond);

void BM_ControlShapesDefaultSkin(benchmark::State& state) {
  ui::Skin skin;
  if (!skin.Load(SourceDir() + "resources/Skins/quorvel.ini", SourceDir() + "resources/", nullptr))
    return state.SkipWithError("default skin does not load");
  for (auto _ : state)
    for (const auto& tab : skin.tabs)
      for (const auto& c : tab.controls)
        benchmark::DoNotOptimize(ui::ComputeControlShape(skin.pressedImage, kKey, c.w, c.h, c.x, c.y, c.sx, c.sy));
}
BENCHMARK(BM_ControlShapesDefaultSkin)->Unit(benchmark::kMillisecond);

// A 1000 x 1000 skin with a rounded outline and round holes: many runs per row.
void BM_WindowShape1000(benchmark::State& state) {
  App();
  QImage img(1000, 1000, QImage::Format_RGB32);
  img.fill(kKey);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 1000, 1000), 120, 120);
    p.fillPath(outline, QColor(40, 50, 60));
    p.setBrush(QColor(kKey));
    p.setPen(Qt::NoPen);
    for (int y = 100; y < 900; y += 50)
      for (int x = 100; x < 900; x += 50) p.drawEllipse(QPointF(x, y), 12, 12);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ui::ComputeWindowShape(img, kKey));
}
BENCHMARK(BM_WindowShape1000)->Unit(benchmark::kMillisecond);

// Loading the default skin, creating the window and painting it once.
void BM_LoadAndFirstPaint(benchmark::State& state) {
  App();
  core::Catalogue().Load(SourceDir() + "resources/Messages.ini");
  ui::SetResourceDirectory(SourceDir() + "resources/");
  for (auto _ : state) {
    ui::Skin skin;
    if (!skin.Load(SourceDir() + "resources/Skins/quorvel.ini", SourceDir() + "resources/", nullptr))
      return state.SkipWithError("default skin does not load");
    ui::MainWindow window(skin, QStringLiteral("quorvel"), nullptr, nullptr);
    benchmark::DoNotOptimize(window.grab());
  }
}
BENCHMARK(BM_LoadAndFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  App();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
