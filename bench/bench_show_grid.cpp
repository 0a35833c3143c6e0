// A grid of 500 covers (ShowGrid over a ShowListModel) scrolled top to bottom and back under
// Xvfb, covers from the fake backend through the cover cache. The first round fetches and
// fills the disk cache; the warm rounds after it are measured. Each frame is timed from the
// scroll step to the frame's swap (polish, delegates, sync, render), on the basic render loop
// so that all of it runs on one thread.
//
// Times include the software GL of Xvfb (llvmpipe), which does most of its work at the swap.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_show_grid [--bound-mb 128]
//       [--step 40] [--rounds 3]
// It prints the frame times (median, 95th and 99th percentile, maximum, frames over 16 ms)
// and the cache's bytes on disk against its bound.
#include "frame_recorder.h"

#include "components/cover_images.h"
#include "fake_backend.h"
#include "features/catalog/show_list_model.h"
#include "services/images/cover_image_cache.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
std::string makeCover(int i)
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 600);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(160);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures {
    std::vector<double> frames; // scroll step to swap
    std::vector<double> steps; // the scroll step alone (the view creating and placing tiles)
    void print(const char *label) const
    {
        FrameRecorder::print((std::string(label) + " frame").c_str(), frames, 6);
        FrameRecorder::print((std::string(label) + " step").c_str(), steps, 6);
    }
};
} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"bound-mb"_s, u"disk cache bound in MiB"_s, u"n"_s, u"128"_s });
    cli.addOption({ u"step"_s, u"pixels scrolled per frame"_s, u"px"_s, u"40"_s });
    cli.addOption({ u"rounds"_s, u"warm rounds measured"_s, u"n"_s, u"3"_s });
    cli.addOption({ u"count"_s, u"covers"_s, u"n"_s, u"500"_s });
    cli.addOption({ u"baseline"_s, u"scroll a plain gradient instead: the display's own cost per frame"_s });
    cli.process(app);
    const int count = cli.value(u"count"_s).toInt();
    const double step = cli.value(u"step"_s).toDouble();

    auto covers = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < count; ++i)
        covers->push_back(makeCover(i));
    size_t coverBytes = 0;
    for (const auto &c : *covers)
        coverBytes += c.size();

    FakeBackend backend;
    if (!backend.start())
        return 1;
    backend.onRegex("GET", "^/covers/[0-9]+\\.jpg$", [covers](const FakeBackend::Request &r) {
        const int i = std::atoi(r.path.c_str() + 8);
        if (i < 0 || size_t(i) >= covers->size())
            return FakeBackend::Reply::text("no", 404);
        return FakeBackend::Reply::text((*covers)[size_t(i)], 200, "image/jpeg");
    });

    QTemporaryDir dir;
    CoverImageCache::Options options;
    options.directory = dir.filePath(u"covers"_s);
    options.maxDiskBytes = cli.value(u"bound-mb"_s).toLongLong() * 1024 * 1024;
    CoverImageCache cache(options);

    QList<ShowListEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({ QString::number(i), u"Show number %1 with a title of two lines"_s.arg(i),
            u"Author"_s, backend.baseUrl() + u"/covers/%1.jpg"_s.arg(i), {}, false });
    ShowListModel model;
    model.setEntries(entries);

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    CoverImages::install(&engine, &cache);
    QQuickWindow window;
    window.resize(1280, 800);
    QQmlComponent component(&engine);
    if (cli.isSet(u"baseline"_s))
        component.setData(
            "import QtQuick\nFlickable { contentHeight: 60000; property var model\n"
            "Rectangle { width: parent.width; height: 60000; gradient: Gradient {\n"
            "GradientStop { position: 0; color: 'tomato' } GradientStop { position: 1; color: 'teal' } } } }",
            QUrl(u"qrc:/bench/Baseline.qml"_s));
    else
        component.setData("import QtQuick\nimport Merlowave\nShowGrid { }", QUrl(u"qrc:/bench/Grid.qml"_s));
    auto *grid = qobject_cast<QQuickItem *>(component.create());
    if (!grid) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    grid->setParentItem(window.contentItem());
    grid->setPosition({ 16, 0 });
    grid->setSize({ 1280 - 32, 800 });
    grid->setProperty("model", QVariant::fromValue(&model));
    // As in the app, whose QML window hands its engine the window's incubation controller:
    // rows in the view's cache buffer are then made between frames, not inside one.
    engine.setIncubationController(window.incubationController());
    window.show();
    settle(500);

    FrameRecorder recorder(&window);
    auto round = [&](Figures &figures) {
        const double end = grid->property("contentHeight").toDouble() - grid->height();
        for (int direction : { 1, -1 }) {
            for (;;) {
                const double y = grid->property("contentY").toDouble();
                const double next = std::clamp(y + direction * step, 0.0, end);
                if (next == y)
                    break;
                const double ms = recorder.time([&] {
                    grid->setProperty("contentY", next);
                    figures.steps.push_back(recorder.sinceStart());
                });
                if (ms >= 0)
                    figures.frames.push_back(ms);
            }
        }
    };

    Figures cold;
    round(cold);
    // Let every cover finish and reach the disk.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        settle(200);
        int cached = 0;
        for (const ShowListEntry &e : std::as_const(entries))
            cached += cache.isCached(QUrl(e.coverUrl)) ? 1 : 0;
        if (cache.downloadsInFlight() == 0
            && (cached == count || cache.diskBytes() >= options.maxDiskBytes * 8 / 10))
            break;
    }
    Figures warm;
    for (int r = 0; r < cli.value(u"rounds"_s).toInt(); ++r)
        round(warm);

    std::printf("show grid: %d covers (%.1f MiB of JPEG, 600x600), window 1280x800, %g px per frame, %s\n",
        count, coverBytes / 1048576.0, step,
        qPrintable(window.rendererInterface() ? u"scene graph"_s : u"?"_s));
    cold.print("cold");
    warm.print("warm");
    const size_t requests = backend.requestCount();
    std::printf("cache: %.2f MiB on disk, bound %.2f MiB, %s; %zu cover requests in all\n",
        cache.diskBytes() / 1048576.0, options.maxDiskBytes / 1048576.0,
        cache.diskBytes() <= options.maxDiskBytes ? "within" : "OVER", requests);
    delete grid;
    return 0;
}
