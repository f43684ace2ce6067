// The X side of the real-window pass: finds Quarvel's grid on the screen by its
// colours alone (no help from inside the program), clicks and types through
// XTest, and times each action until the screen's pixels show its result.
//   bench-window-x locate              what was found, for a look by hand
//   bench-window-x shot FILE           the whole screen as a PPM file
//   bench-window-x startup EPOCH SECS [ROWS]  time from EPOCH (Quarvel's start) until
//                                      the values in view are shown (in at least ROWS
//                                      rows, default 5)
//   bench-window-x modechange MODE     select MODE, then time Mode Change to Idle
//   bench-window-x select REPS         time mode selects (modes 0 and 2 in turn)
//   bench-window-x scroll REPS         time Page Down and Page Up
//   bench-window-x watch SECONDS       poll the Mode Change button as modechange does,
//                                      without a click, for at most SECONDS
// A timing prints "<median ms> <count> <first ms>" on standard output, each value on standard
// error. Every wait is bounded; a result that does not show in time is an error.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kModes = 10;
// ID, Name, Group, Driver, Ch, Tol, Current, ToBe, Last Change: the Use column's
// title is a check box, not a header label.
constexpr int kFixedHeaders = 9;
constexpr int kToBeHeader = 7;
constexpr int kMinRun =
    12; // narrower runs of a colour are text or borders (an ID column of one digit is 16 wide)
constexpr double kTimeoutS = 30;
// Between two reads of the screen: the X server also serves Quarvel's painting.
constexpr double kPoll = 0.0002;

// The window, or the part of it looked for, is not (yet) on the screen.
struct NotShown : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The colours the program paints, as its style sheets name them.
constexpr Rgb kHeader{255, 255, 224};
constexpr Rgb kEqual{211, 255, 241};
constexpr Rgb kDifferent{255, 251, 135};
constexpr Rgb kNotUse{255, 192, 192};
// ModeChange_ is rgb(96, 255, 181) when idle, rgb(255, 255, 128) while running.

// A button is painted with a gradient made from its style sheet's colour, so its
// pixels are told by their hue: idle is green, running is yellow.
bool idleLike(Rgb p)
{
    return p.g - p.r > 60 && p.g - p.b > 30;
}

bool runningLike(Rgb p)
{
    return p.r > 180 && p.g > 180 && p.b < p.r - 50 && p.b < p.g - 50;
}

// Seconds since the epoch: the one clock shared with the script that started Quarvel.
double wallNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void pause(double seconds)
{
    timespec t{};
    t.tv_sec = time_t(seconds);
    t.tv_nsec = long((seconds - double(t.tv_sec)) * 1e9);
    nanosleep(&t, nullptr);
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "bench-window-x: %s\n", why.c_str());
    std::exit(1);
}

int shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A grabbed rectangle of the screen, read as RGB.
class Image
{
public:
    Image(Display *dpy, Window root, int x, int y, int w, int h) : x0(x), y0(y), w(w), h(h)
    {
        img = XGetImage(dpy, root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!img)
            fail("XGetImage failed");
        fast = img->bits_per_pixel == 32;
        rs = shift(img->red_mask);
        gs = shift(img->green_mask);
        bs = shift(img->blue_mask);
    }
    ~Image() { XDestroyImage(img); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    // XDisplay coordinates.
    Rgb at(int x, int y) const
    {
        const int lx = x - x0;
        const int ly = y - y0;
        unsigned long p = 0;
        if (fast)
            std::memcpy(&p, img->data + ly * img->bytes_per_line + lx * 4, 4);
        else
            p = XGetPixel(img, lx, ly);
        return {int((p & img->red_mask) >> rs), int((p & img->green_mask) >> gs),
                int((p & img->blue_mask) >> bs)};
    }

    const int x0, y0, w, h;

private:
    XImage *img;
    bool fast;
    int rs, gs, bs;
};

struct Run
{
    int left, right; // inclusive
    int mid() const { return (left + right) / 2; }
};

// Runs of colour c at least kMinRun wide on line y, between x and xEnd.
std::vector<Run> runsOn(const Image &img, int y, Rgb c, int x, int xEnd)
{
    std::vector<Run> runs;
    int start = -1;
    for (int i = x; i <= xEnd; ++i) {
        const bool in = i < xEnd && img.at(i, y) == c;
        if (in && start < 0)
            start = i;
        if (!in && start >= 0) {
            if (i - start >= kMinRun)
                runs.push_back({start, i - 1});
            start = -1;
        }
    }
    return runs;
}

struct Row
{
    int top, bottom;
    int mid() const { return (top + bottom) / 2; }
};

struct Layout
{
    std::vector<Run> modes;   // "Mode 1".."Mode 10"
    std::vector<Run> headers; // ID .. ToBe
    Row modeRow{}, headerRow{};
    std::vector<Row> rows; // channel rows fully in view
    int toBeX = 0;         // where a to-be cell's colour is read, clear of its text
    int buttonL = 0, buttonT = 0, buttonR = 0, buttonB = 0; // ModeChange_
    int left = 0, top = 0, right = 0, bottom = 0;           // the grid in view
};

class XDisplay
{
public:
    XDisplay()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            fail("cannot open the display");
        int ev = 0, er = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor))
            fail("the X server has no XTest");
        root = DefaultRootWindow(dpy);
        w = DisplayWidth(dpy, DefaultScreen(dpy));
        h = DisplayHeight(dpy, DefaultScreen(dpy));
    }
    ~XDisplay() { XCloseDisplay(dpy); }

    Image grab(int x, int y, int gw, int gh) const { return Image(dpy, root, x, y, gw, gh); }
    Image grabAll() const { return grab(0, 0, w, h); }

    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
    }
    // The pointer is moved there first and given time for hover effects, untimed.
    void prepareClick(int x, int y)
    {
        moveTo(x, y);
        pause(0.1);
    }
    void click()
    {
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XFlush(dpy);
    }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    }

    Display *dpy;
    Window root;
    int w, h;
};

Layout locate(const XDisplay &screen, bool withRows = true)
{
    const Image img = screen.grabAll();
    Layout l;
    // Row 0: the "Mode N" labels, the highest header-coloured runs on the screen.
    int y0 = -1;
    for (int y = 0; y < img.h && y0 < 0; ++y) {
        if (!runsOn(img, y, kHeader, 0, img.w).empty())
            y0 = y;
    }
    if (y0 < 0)
        throw NotShown("no header colour on the screen: is the window shown?");
    // The labels' top lines: the text, centred in them, does not reach there.
    l.modes = runsOn(img, y0, kHeader, 0, img.w);
    if (int(l.modes.size()) != kModes)
        throw NotShown("found " + std::to_string(l.modes.size()) + " mode labels, not 10");
    int y = y0;
    while (y + 1 < img.h && img.at(l.modes[0].left + 1, y + 1) == kHeader)
        ++y;
    l.modeRow = {y0, y};

    // Row 1: the column headers, left of the mode columns.
    const int limit = l.modes[0].left;
    int y1 = -1;
    for (y = l.modeRow.bottom + 1; y < img.h && y1 < 0; ++y) {
        if (!runsOn(img, y, kHeader, 0, limit).empty())
            y1 = y;
    }
    if (y1 < 0)
        throw NotShown("no column headers below the mode labels");
    l.headers = runsOn(img, y1, kHeader, 0, limit);
    if (int(l.headers.size()) != kFixedHeaders)
        throw NotShown("found " + std::to_string(l.headers.size()) + " column headers, not " +
                       std::to_string(kFixedHeaders));
    y = y1;
    while (y + 1 < img.h && img.at(l.headers[0].left + 1, y + 1) == kHeader)
        ++y;
    l.headerRow = {y1, y};

    // Channel rows: the to-be cells below the headers, read near their left end,
    // where the right-aligned numbers do not reach.
    const Run &toBe = l.headers[kToBeHeader];
    l.toBeX = toBe.left + (toBe.right - toBe.left) * 3 / 20;
    if (!withRows)
        return l;
    auto isCell = [](Rgb c) { return c == kEqual || c == kDifferent || c == kNotUse; };
    int start = -1;
    int gap = 0;
    for (y = l.headerRow.bottom + 1; y < img.h; ++y) {
        const bool in = isCell(img.at(l.toBeX, y));
        if (in && start < 0)
            start = y;
        if (!in && start >= 0) {
            if (y - start >= 5)
                l.rows.push_back({start, y - 1});
            start = -1;
        }
        gap = in ? 0 : gap + 1;
        if (!l.rows.empty() && gap > 40)
            break;
    }
    if (l.rows.empty())
        throw NotShown("no to-be cells below the headers");
    // A row cut by the bottom of the view is left out.
    const int height = l.rows.front().bottom - l.rows.front().top;
    while (l.rows.size() > 1 && l.rows.back().bottom - l.rows.back().top < height)
        l.rows.pop_back();

    // ModeChange_: the one area of the idle colour's hue.
    l.buttonL = img.w;
    l.buttonT = img.h;
    l.buttonR = l.buttonB = -1;
    for (y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            if (idleLike(img.at(x, y))) {
                l.buttonL = std::min(l.buttonL, x);
                l.buttonR = std::max(l.buttonR, x);
                l.buttonT = std::min(l.buttonT, y);
                l.buttonB = std::max(l.buttonB, y);
            }
        }
    }
    if (l.buttonR < 0)
        throw NotShown("no Mode Change button in the idle colour");

    l.left = l.headers.front().left;
    l.right = l.modes.back().right;
    l.top = l.modeRow.top;
    l.bottom = l.rows.back().bottom;
    return l;
}

struct Count
{
    int idle = 0, running = 0;
};

Count buttonColours(const XDisplay &screen, const Layout &l)
{
    const Image img =
        screen.grab(l.buttonL, l.buttonT, l.buttonR - l.buttonL + 1, l.buttonB - l.buttonT + 1);
    Count c;
    for (int y = l.buttonT; y <= l.buttonB; ++y) {
        for (int x = l.buttonL; x <= l.buttonR; ++x) {
            const Rgb p = img.at(x, y);
            c.idle += idleLike(p);
            c.running += runningLike(p);
        }
    }
    return c;
}

// How many of the to-be cells in view show colour c.
int toBeShowing(const XDisplay &screen, const Layout &l, Rgb c)
{
    const Image img =
        screen.grab(l.toBeX, l.rows.front().top, 1, l.rows.back().bottom - l.rows.front().top + 1);
    int count = 0;
    for (const Row &row : l.rows)
        count += img.at(l.toBeX, row.mid()) == c;
    return count;
}

bool allToBe(const XDisplay &screen, const Layout &l, Rgb c)
{
    return toBeShowing(screen, l, c) == int(l.rows.size());
}

// Polls until cond holds; the seconds it took, or a failure after kTimeoutS.
double until(const std::function<bool()> &cond, const std::string &what, double from = now())
{
    while (!cond()) {
        if (now() - from > kTimeoutS)
            fail("timed out waiting for " + what);
        pause(kPoll);
    }
    return now() - from;
}

// "<median> <count> <first>": the first of them apart, for the first select after
// the load.
void printTimes(std::vector<double> ms)
{
    for (const double v : ms)
        std::fprintf(stderr, "%.2f ms\n", v);
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %zu %.2f\n", ms[(ms.size() - 1) / 2], ms.size(), first);
}

void clickAt(XDisplay &screen, int x, int y)
{
    screen.prepareClick(x, y);
    screen.click();
}

// Mode MODE is selected (untimed), its to-be cells differing from the devices'
// values; then the click on Mode Change is timed until the button shows Running
// and then Idle again. Afterwards the to-be cells in view must show equal.
int modeChange(XDisplay &screen, int mode)
{
    const Layout l = locate(screen);
    clickAt(screen, l.modes[size_t(mode)].mid(), l.headerRow.mid());
    until([&] { return allToBe(screen, l, kDifferent); }, "the to-be cells to differ");
    screen.prepareClick((l.buttonL + l.buttonR) / 2, (l.buttonT + l.buttonB) / 2);
    const int idleArea = buttonColours(screen, l).idle;
    if (idleArea < 100)
        fail("the Mode Change button is not idle");

    const double start = now();
    screen.click();
    bool running = false;
    const double s = until(
        [&] {
            const Count c = buttonColours(screen, l);
            running = running || c.running * 2 >= idleArea;
            return running && c.idle * 10 >= idleArea * 8;
        },
        "Mode Change to show Running, then Idle", start);
    until([&] { return allToBe(screen, l, kEqual); }, "the to-be cells to equal the devices");
    std::printf("%.2f 1\n", s * 1e3);
    return 0;
}

// The polling of modechange's wait, and nothing else, for at most seconds: the
// plain client runs beside it, so that the machine is as busy during its change as
// during Quarvel's (a busier machine wakes the relay and its clients sooner).
// Prints "watching" once it polls.
int watch(XDisplay &screen, double seconds)
{
    const Layout l = locate(screen);
    std::printf("watching\n");
    std::fflush(stdout);
    const double from = now();
    long polls = 0;
    while (now() - from < seconds) {
        buttonColours(screen, l);
        ++polls;
        pause(kPoll);
    }
    std::fprintf(stderr, "watch: %ld polls\n", polls);
    return 0;
}

// From the start of Quarvel (started, epoch seconds) until its grid is on the
// screen with the values of the channels in view: the devices stand at mode 0,
// so every mode-0 cell in view shows equal once its channel's value is in (and
// different before). Nothing is clicked: the first select after the load stays
// for selectModes. The screen is read every few milliseconds (a whole-screen read
// takes some), for at most seconds. Prints "<ms since started> <rows in view>".
int startup(XDisplay &screen, double started, double seconds, int minRows)
{
    for (;;) {
        const double t = wallNow();
        if (t - started > seconds)
            fail("the mode-0 cells in view did not all show equal in time");
        try {
            const Layout l = locate(screen, false);
            const Run &mode0 = l.modes[0];
            const int x = mode0.left + (mode0.right - mode0.left) * 3 / 20;
            const int top = l.headerRow.bottom + 1;
            const Image img = screen.grab(x, top, 1, screen.h - top);
            int equal = 0;
            int other = 0;
            int inRun = 0;
            for (int y = top; y < screen.h; ++y) {
                const Rgb p = img.at(x, y);
                const bool cell = p == kEqual || p == kDifferent || p == kNotUse;
                if (cell) {
                    ++inRun;
                } else if (inRun > 0) {
                    // A row: a run of one colour as tall as a cell's inside.
                    if (inRun >= 5)
                        (img.at(x, y - 1) == kEqual ? equal : other) += 1;
                    inRun = 0;
                }
            }
            if (equal >= minRows && other == 0) {
                std::printf("%.1f %d\n", (t - started) * 1e3, equal);
                return 0;
            }
        } catch (const NotShown &) {
        }
        pause(0.003);
    }
}

// Waits until the grid is shown, selects mode 0 (the devices' values) and waits
// until the to-be cells in view show them equal: their values have been read.
int ready(XDisplay &screen)
{
    const double from = now();
    const Layout headers = locate(screen, false);
    clickAt(screen, headers.modes[0].mid(), headers.headerRow.mid());
    for (;;) {
        pause(0.2);
        if (now() - from > 10 * kTimeoutS)
            fail("the to-be cells in view did not show the values of mode 0");
        const Layout l = locate(screen, false);
        const Image img = screen.grabAll();
        // The first rows below the headers are enough to see that values came in.
        int equal = 0;
        int other = 0;
        for (int y = l.headerRow.bottom + 1; y < l.headerRow.bottom + 200 && y < img.h; ++y) {
            const Rgb p = img.at(l.toBeX, y);
            equal += p == kEqual;
            other += p == kDifferent || p == kNotUse;
        }
        if (equal > 50 && other == 0 && allToBe(screen, locate(screen), kEqual))
            return 0;
    }
}

// Selects mode 0 (to-be equal to the devices, which stand at mode 0) and mode 2
// (different) in turn, each timed from the click until every to-be cell in view
// shows its new colour.
int selectModes(XDisplay &screen, int reps)
{
    const Layout l = locate(screen);
    std::vector<double> ms;
    for (int rep = 0; rep < reps; ++rep) {
        const bool equal = allToBe(screen, l, kEqual);
        if (!equal && !allToBe(screen, l, kDifferent))
            fail("the to-be cells in view show mixed colours before a select");
        const int mode = equal ? 2 : 0;
        const Rgb wanted = equal ? kDifferent : kEqual;
        screen.prepareClick(l.modes[size_t(mode)].mid(), l.headerRow.mid());
        const double start = now();
        screen.click();
        ms.push_back(1e3 * until([&] { return allToBe(screen, l, wanted); },
                                 "the to-be cells' new colour", start));
        pause(0.3);
    }
    printTimes(ms);
    return 0;
}

// The share of pixels of the grid's area in which a and b differ.
double difference(const Image &a, const Image &b)
{
    long differ = 0;
    for (int y = a.y0; y < a.y0 + a.h; ++y) {
        for (int x = a.x0; x < a.x0 + a.w; ++x) {
            const Rgb p = a.at(x, y);
            const Rgb q = b.at(x, y);
            differ += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24;
        }
    }
    return double(differ) / double(a.w * a.h);
}

// Another page: the rows' backgrounds repeat from page to page, their texts do not.
constexpr double kOther = 0.02;

// Page Down through pages not seen before, each painted from the model, each
// timed from the key until the last change of the
// grid's pixels before they stay as they are for a quarter of a second: the
// time at which the new page stood complete on the screen. While timing, only a
// strip of the grid is read (the ID to Driver columns: reading the whole grid
// takes milliseconds); afterwards, untimed, the whole grid must show another
// page than before and be settled.
int scroll(XDisplay &screen, int reps)
{
    const Layout l = locate(screen);
    const int height = l.bottom - l.top + 1;
    auto grid = [&] { return screen.grab(l.left, l.top, l.right - l.left + 1, height); };
    auto strip = [&] {
        return std::make_unique<Image>(screen.dpy, screen.root, l.left, l.top,
                                       l.headers[3].right - l.left + 1, height);
    };
    constexpr double kQuiet = 0.25;
    auto settled = [&] {
        const Image a = grid();
        pause(kQuiet);
        return difference(a, grid()) == 0;
    };
    // A click on the ID of the first row in view gives the grid the keys, as an
    // operator's would (an ID is no value cell: no editor opens); the pointer then
    // rests over a header label.
    if (l.rows.empty())
        fail("no channel rows in view to click");
    screen.prepareClick(l.headers[0].mid(), l.rows.front().mid());
    screen.click();
    screen.moveTo(l.headers[0].mid(), l.headerRow.mid());
    until(settled, "the grid to settle");

    std::vector<double> ms;
    for (int rep = 0; rep < reps; ++rep) {
        const Image before = grid();
        std::unique_ptr<Image> last = strip();
        const double start = now();
        double changed = -1;
        screen.key(XK_Next);
        for (;;) {
            std::unique_ptr<Image> next = strip();
            const double t = now();
            if (difference(*next, *last) != 0) {
                changed = t;
                last = std::move(next);
            } else if (changed > 0 && t - changed > kQuiet) {
                break;
            }
            if (t - start > kTimeoutS)
                fail("Page Down did not show another page");
            pause(kPoll);
        }
        ms.push_back(1e3 * (changed - start));
        if (!settled())
            fail("Page Down did not settle");
        const double moved = difference(before, grid());
        if (moved < kOther)
            fail("Page Down did not show another page, settled: " + std::to_string(moved) +
                 " of the grid's pixels changed");
    }
    for (int rep = 0; rep < reps; ++rep)
        screen.key(XK_Prior);
    until(settled, "the grid to settle at the top");
    printTimes(ms);
    return 0;
}

void printLayout(const Layout &l)
{
    std::printf("mode labels:");
    for (const Run &r : l.modes)
        std::printf(" %d-%d", r.left, r.right);
    std::printf("\nrow 0: y %d-%d\ncolumn headers:", l.modeRow.top, l.modeRow.bottom);
    for (const Run &r : l.headers)
        std::printf(" %d-%d", r.left, r.right);
    std::printf("\nrow 1: y %d-%d\nchannel rows in view: %zu, first y %d-%d, to-be read at x %d\n",
                l.headerRow.top, l.headerRow.bottom, l.rows.size(), l.rows.front().top,
                l.rows.front().bottom, l.toBeX);
    std::printf("Mode Change: %d,%d-%d,%d\n", l.buttonL, l.buttonT, l.buttonR, l.buttonB);
}

int shot(const XDisplay &screen, const char *file)
{
    const Image img = screen.grabAll();
    FILE *out = std::fopen(file, "wb");
    if (!out)
        fail(std::string("cannot write ") + file);
    std::fprintf(out, "P6\n%d %d\n255\n", img.w, img.h);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const Rgb p = img.at(x, y);
            const unsigned char b[3] = {(unsigned char)p.r, (unsigned char)p.g, (unsigned char)p.b};
            std::fwrite(b, 1, 3, out);
        }
    }
    std::fclose(out);
    return 0;
}

int run(XDisplay &screen, const std::string &what, int argc, char **argv)
{
    if (what == "locate" && argc == 2) {
        printLayout(locate(screen));
        return 0;
    }
    if (what == "startup" && (argc == 4 || argc == 5))
        return startup(screen, std::atof(argv[2]), std::min(600.0, std::atof(argv[3])),
                       argc == 5 ? std::max(1, std::atoi(argv[4])) : 5);
    if (what == "ready" && argc == 2)
        return ready(screen);
    if (what == "shot" && argc == 3)
        return shot(screen, argv[2]);
    if (what == "modechange" && argc == 3)
        return modeChange(screen, std::atoi(argv[2]));
    if (what == "select" && argc == 3)
        return selectModes(screen, std::max(1, std::atoi(argv[2])));
    if (what == "watch" && argc == 3)
        return watch(screen, std::min(600.0, std::max(0.0, std::atof(argv[2]))));
    if (what == "scroll" && argc == 3)
        return scroll(screen, std::max(1, std::atoi(argv[2])));
    std::fprintf(stderr,
                 "usage: bench-window-x locate | shot FILE | startup EPOCH SECONDS [ROWS] | "
                 "modechange MODE | "
                 "select REPS | scroll REPS | watch SECONDS\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    XDisplay screen;
    try {
        return run(screen, what, argc, argv);
    } catch (const NotShown &e) {
        fail(e.what());
    }
}
