// Tabs that draw a frame only when their page asks for one, against tabs that draw as
// usual: the real headless shell and Poppler, pages served on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "browser/BrowserEnvironment.h"
#include "browser/CdpConnection.h"
#include "conversion/PrintToPDFBrowserManager.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kLimit = 90000; // a safety net for a broken test, not a speed check
// The pause between load and print, as a converter's settling pause: long enough for the
// fixtures' timers and 200 ms effects on a slow machine, for the normal tab too.
constexpr int kPauseMs = 1500;

struct Image {
    int Width = 0;
    int Height = 0;
    QByteArray Rgb;
};

// The first page of a PDF at 50 dpi, as Poppler draws it.
Image FirstPage(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"),
                QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                QStringLiteral("--"), pdf});
    tool.waitForFinished(60000);
    const QByteArray ppm = tool.readAllStandardOutput();
    // "P6 <width> <height> 255" and one white space, then the pixels.
    const QList<QByteArray> head = ppm.left(64).simplified().split(' ');
    Image image;
    if (head.size() < 4 || head[0] != "P6")
        return image;
    image.Width = head[1].toInt();
    image.Height = head[2].toInt();
    const qsizetype size = qsizetype(image.Width) * image.Height * 3;
    image.Rgb = ppm.right(size);
    return image;
}

// The share of pixels that differ by more than 10% in a channel.
double DifferingShare(const Image& a, const Image& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Rgb.isEmpty() ||
        a.Rgb.size() != b.Rgb.size())
        return 1.0;
    qsizetype differing = 0;
    for (qsizetype i = 0; i < a.Rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(uchar(a.Rgb[i + c])) - int(uchar(b.Rgb[i + c]))) > 25) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(a.Rgb.size() / 3);
}

QString Words(const QString& text) {
    return text.simplified();
}

// A page whose printed content depends on frames, and a text only a frame brings.
struct FramesCase {
    const char* Name;
    const char* Html;
    const char* Text; // must be in the print ("" when only its pixels tell)
};

const FramesCase kCases[] = {
    {"nested animation frames",
     "<p>Start</p><script>requestAnimationFrame(() => requestAnimationFrame(() =>"
     " requestAnimationFrame(() => document.body.insertAdjacentHTML('beforeend',"
     " '<p>Written in the third frame</p>'))));</script>",
     "Written in the third frame"},
    {"intersection observer",
     "<div id=d style='height:200px;background:#000'></div><script>"
     "new IntersectionObserver(es => es.forEach(e => { if (e.isIntersecting)"
     " e.target.insertAdjacentHTML('afterend', '<p>Seen by the observer</p>'); }))"
     ".observe(d);</script>",
     "Seen by the observer"},
    {"resize observer",
     "<div id=d>Box</div><script>new ResizeObserver(es => { if (es[0].contentRect.width > 0)"
     " d.textContent = 'Measured by the observer'; }).observe(d);</script>",
     "Measured by the observer"},
    {"transition started by a timer",
     "<style>#d{height:300px;background:#000;opacity:0;transition:opacity .2s}"
     "#d.on{opacity:1}</style><div id=d></div><script>"
     "setTimeout(() => d.classList.add('on'), 100);"
     "d.addEventListener('transitionend', () => document.body.insertAdjacentHTML('beforeend',"
     " '<p>Transition ended</p>'));</script>",
     "Transition ended"},
    {"fade-in animation",
     "<style>@keyframes in{from{opacity:0}to{opacity:1}}"
     "body{animation:in .2s}#d{height:300px;background:#000}</style><div id=d></div><script>"
     "document.body.addEventListener('animationend', () =>"
     " document.body.insertAdjacentHTML('beforeend', '<p>Animation ended</p>'));</script>",
     "Animation ended"},
    {"lazy image below the window",
     "<div style='height:560px'>Above</div>"
     "<img loading=lazy src=/block.svg width=300 height=150>",
     ""},
    {"web font",
     "<style>@font-face{font-family:Served;src:url(/served.ttf)}"
     "p{font:bold 40px Served,monospace}</style><p>Served font</p>",
     "Served font"},
    {"timer within the pause",
     "<p>Start</p><script>setTimeout(() => document.body.insertAdjacentHTML('beforeend',"
     " '<p>Written by a timer</p>'), 300);</script>",
     "Written by a timer"},
    {"canvas drawn in an animation frame",
     "<canvas id=c width=400 height=200></canvas><script>requestAnimationFrame(() => {"
     " const g = c.getContext('2d'); g.fillStyle = '#000'; g.fillRect(0, 0, 400, 200); });"
     "</script>",
     ""},
    {"sticky heading",
     "<h1 style='position:sticky;top:0;background:#ccc'>Sticky heading</h1>"
     "<div style='height:2000px'>Long</div><p>End of the page</p>",
     "End of the page"},
};

class FramesOnDemandTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestHttpServer::Reply svg;
        svg.ContentType = "image/svg+xml";
        svg.Body = "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='150'>"
                   "<rect width='300' height='150' fill='#000'/></svg>";
        Server.Serve("/block.svg", svg);
        TestHttpServer::Reply font;
        font.ContentType = "font/ttf";
        font.Body =
            ReadBytes(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
        Server.Serve("/served.ttf", font);
        Out = MakeTestFolder(QStringLiteral("out"));
        ASSERT_TRUE(Env.Create()) << Env.FailureText().toStdString();
        if (!Env.FramesOnDemand())
            GTEST_SKIP() << "this Chromium cannot give frames on demand";
        ASSERT_EQ(Pool.Create(2, &Env), 0);
        OnDemand = &Pool.GetAt(0)->Browser;
        Normal = &Pool.GetAt(1)->Browser;
        Normal->FramesOnDemandWanted = 0;
    }

    // Loads a page of the server in the frames-on-demand tab; "" or why it failed.
    QString Load(const QString& path) {
        const CTabRequestPtr load = OnDemand->LoadPage(Server.Url(path));
        if (!WaitFor([&] { return load->IsAnswered(); }, kLimit) || !load->Succeeded())
            return QStringLiteral("load: ") + load->Error();
        return QString();
    }
    // Prints that tab's page; "" or why it failed.
    QString Print(const QString& pdf) {
        const CTabRequestPtr print = OnDemand->PrintPageToPdf(pdf, PDFSettings());
        if (!WaitFor([&] { return print->IsAnswered(); }, kLimit) || !print->Succeeded())
            return QStringLiteral("print: ") + print->Error();
        return QString();
    }

    static void Pause() {
        QElapsedTimer clock;
        clock.start();
        WaitFor([&] { return clock.elapsed() >= kPauseMs; }, kLimit);
    }

    TestHttpServer Server;
    CBrowserEnvironment Env;
    CPrintToPDFBrowserManager Pool;
    CPrintToPDFBrowserWnd* OnDemand = nullptr;
    CPrintToPDFBrowserWnd* Normal = nullptr;
    QString Out;
};

TEST_F(FramesOnDemandTest, PagesThatNeedFramesPrintAsInANormalTab) {
    int index = 0;
    for (const FramesCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const QString path = QStringLiteral("/case%1").arg(++index);
        Server.ServeHtml(path, QByteArray("<!doctype html><title>") + c.Name + "</title>" + c.Html);
        const QString onDemandPdf = Out + QStringLiteral("/on-demand-%1.pdf").arg(index);
        const QString normalPdf = Out + QStringLiteral("/normal-%1.pdf").arg(index);
        // Both tabs load at once and are printed after the same pause.
        const CTabRequestPtr loads[] = {OnDemand->LoadPage(Server.Url(path)),
                                        Normal->LoadPage(Server.Url(path))};
        ASSERT_TRUE(
            WaitFor([&] { return loads[0]->IsAnswered() && loads[1]->IsAnswered(); }, kLimit));
        ASSERT_TRUE(loads[0]->Succeeded()) << loads[0]->Error().toStdString();
        ASSERT_TRUE(loads[1]->Succeeded()) << loads[1]->Error().toStdString();
        Pause();
        const CTabRequestPtr prints[] = {OnDemand->PrintPageToPdf(onDemandPdf, PDFSettings()),
                                         Normal->PrintPageToPdf(normalPdf, PDFSettings())};
        ASSERT_TRUE(
            WaitFor([&] { return prints[0]->IsAnswered() && prints[1]->IsAnswered(); }, kLimit));
        ASSERT_TRUE(prints[0]->Succeeded()) << prints[0]->Error().toStdString();
        ASSERT_TRUE(prints[1]->Succeeded()) << prints[1]->Error().toStdString();

        const QString text = Words(PdfText(onDemandPdf));
        if (*c.Text) {
            EXPECT_TRUE(text.contains(QLatin1String(c.Text))) << text.toStdString();
        }
        EXPECT_EQ(text, Words(PdfText(normalPdf)));
        EXPECT_EQ(PdfPages(onDemandPdf), PdfPages(normalPdf));
        EXPECT_LE(DifferingShare(FirstPage(onDemandPdf), FirstPage(normalPdf)), 0.01);
    }
    // The tab drew on demand throughout: nothing fell back to drawing as usual.
    EXPECT_TRUE(OnDemand->FramesOnDemand());
    EXPECT_EQ(OnDemand->FrameFallbacks(), 0);
    EXPECT_FALSE(Normal->FramesOnDemand());
}

// A page that asks for no frame gets none, and one that asks for frames for ever gets at
// most its share after its load and is printed all the same.
TEST_F(FramesOnDemandTest, FramesAreGivenOnlyWhileAPageAsksAndAtMostTheirShareAfterLoad) {
    Server.ServeHtml("/still", "<title>Still</title><p>Nothing moves here</p>");
    ASSERT_EQ(Load(QStringLiteral("/still")), QString());
    Pause();
    EXPECT_EQ(Print(Out + QStringLiteral("/still.pdf")), QString());
    EXPECT_EQ(OnDemand->FramesGiven(), 0);

    Server.ServeHtml("/forever", "<title>Forever</title><p>Spinning</p><canvas id=c></canvas>"
                                 "<script>let n = 0; const spin = () => {"
                                 " c.getContext('2d').fillRect(0, 0, ++n % 100, 10);"
                                 " requestAnimationFrame(spin); }; spin();</script>");
    ASSERT_EQ(Load(QStringLiteral("/forever")), QString());
    const int atLoad = OnDemand->FramesGiven();
    const QString pdf = Out + QStringLiteral("/forever.pdf");
    ASSERT_EQ(Print(pdf), QString());
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Spinning")));
    EXPECT_GT(OnDemand->FramesGiven(), atLoad);
    EXPECT_LE(OnDemand->FramesGiven() - atLoad, CPrintToPDFBrowserWnd::kMaxFramesAfterLoad);
}

// Two tabs whose pages ask for frames all the time, loaded and printed side by side: their
// frames take turns, since Chromium ends its GPU process at two frames under way at once
// and itself after the sixth such end, with every page it holds.
TEST_F(FramesOnDemandTest, TabsThatAskForFramesAtOnceTakeTurnsAndChromiumStays) {
    Normal->FramesOnDemandWanted = 1; // both tabs draw on demand
    Server.ServeHtml("/spin", "<title>Spin</title><p>Spinning</p><canvas id=c></canvas>"
                              "<script>let n = 0; const spin = () => {"
                              " c.getContext('2d').fillRect(0, 0, ++n % 100, 10);"
                              " requestAnimationFrame(spin); }; spin();</script>");
    const int starts = Env.StartCount();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        CPrintToPDFBrowserWnd* tabs[] = {OnDemand, Normal};
        CTabRequestPtr loads[2];
        for (int i = 0; i < 2; ++i)
            loads[i] = tabs[i]->LoadPage(Server.Url(QStringLiteral("/spin")));
        ASSERT_TRUE(
            WaitFor([&] { return loads[0]->IsAnswered() && loads[1]->IsAnswered(); }, kLimit));
        CTabRequestPtr prints[2];
        for (int i = 0; i < 2; ++i)
            prints[i] = tabs[i]->PrintPageToPdf(
                Out + QStringLiteral("/spin-%1-%2.pdf").arg(round).arg(i), PDFSettings());
        ASSERT_TRUE(
            WaitFor([&] { return prints[0]->IsAnswered() && prints[1]->IsAnswered(); }, kLimit));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(prints[i]->Succeeded()) << prints[i]->Error().toStdString();
            EXPECT_TRUE(tabs[i]->FramesOnDemand());
        }
    }
    EXPECT_GT(OnDemand->FramesGiven() + Normal->FramesGiven(), 400);
    EXPECT_EQ(Env.StartCount(), starts);
    EXPECT_EQ(OnDemand->FrameFallbacks() + Normal->FrameFallbacks(), 0);
}

// Chromium closes the tab after the pause that follows the load, as the print is asked
// for: the page loads again in a tab that draws as usual, has the same pause and is
// printed, and the next page has a tab that draws on demand.
TEST_F(FramesOnDemandTest, APageWhoseTabIsClosedLoadsAgainInANormalTab) {
    Server.ServeHtml("/page", "<title>Page</title><p>Printed after all</p><script>"
                              "requestAnimationFrame(() => document.body.insertAdjacentHTML("
                              "'beforeend', '<p>And its frame</p>'));</script>");
    ASSERT_EQ(Load(QStringLiteral("/page")), QString());
    Pause();
    const QString closed = OnDemand->TargetId();
    Env.Connection()->Send(QStringLiteral("Target.closeTarget"),
                           {{QStringLiteral("targetId"), closed}});
    const QString pdf = Out + QStringLiteral("/page.pdf");
    ASSERT_EQ(Print(pdf), QString());
    EXPECT_EQ(Words(PdfText(pdf)), QStringLiteral("Printed after all And its frame"));
    EXPECT_EQ(OnDemand->FrameFallbacks(), 1);
    EXPECT_NE(OnDemand->TargetId(), closed);

    ASSERT_EQ(Load(QStringLiteral("/page")), QString());
    EXPECT_EQ(Print(Out + QStringLiteral("/next.pdf")), QString());
    EXPECT_TRUE(OnDemand->FramesOnDemand());
}

// The page's frames stop being given (the tab's DevTools session is taken away while the
// page asks for frames): the page loads again in a tab that draws as usual and prints whole.
TEST_F(FramesOnDemandTest, AFailedFrameLoadsThePageAgainInANormalTab) {
    Server.ServeHtml("/spin", "<title>Spin</title><p>Still printed</p><canvas id=c></canvas>"
                              "<script>const spin = () => { c.getContext('2d').fillRect(0, 0,"
                              " 5, 5); requestAnimationFrame(spin); }; spin();</script>");
    ASSERT_EQ(Load(QStringLiteral("/spin")), QString());
    const QString first = OnDemand->TargetId();
    Env.Connection()->Send(QStringLiteral("Target.detachFromTarget"),
                           {{QStringLiteral("targetId"), first}});
    ASSERT_TRUE(WaitFor([&] { return OnDemand->FrameFallbacks() == 1; }, kLimit));
    const QString pdf = Out + QStringLiteral("/spin.pdf");
    ASSERT_EQ(Print(pdf), QString());
    EXPECT_EQ(Words(PdfText(pdf)), QStringLiteral("Still printed"));
    EXPECT_NE(OnDemand->TargetId(), first);
    EXPECT_FALSE(OnDemand->FramesOnDemand());
}

} // namespace
