#pragma once

#include <algorithm>
#include <cstdint>

// The frame loop's clock: it knows the display's retrace (its period and its phase) and starts
// each frame so that its picture makes the next one.
//
// Each turn of the loop (ofCore::frame, the one frame function of every backend) delivers the
// input that has arrived, runs update, clears, draws, finishes the rendering (glFinish, while
// vertical sync is on) and swaps, and then hands the frame's moments to this clock, which
// sleeps until the next frame should start. The offscreen backend gives a clock whose sleeps
// return at once, so its frames stay deterministic.
//
// A monitor shows a swap at its next retrace. A frame that starts right after the last swap
// returned reads its input a whole period before its picture can be shown. Where the swap waits
// for the retrace, the clock therefore starts each frame just in time: the frame's whole cost
// and a margin before the retrace it aims at, so that the input it reads is on screen at the
// first retrace after it. Where nothing waits, the swap is on screen at once and the clock holds
// the loop to its own ticks.
//
// The parts:
// - The grid (Grid): the period and a retrace. From the driver where it tells them
//   (GLX_OML_sync_control) and its word holds; else from the swaps. The window system's rate for
//   the output under the window is the first guess, 60 Hz where it says nothing.
// - The driver's word is checked: its rate against the window system's (within 2 %), its
//   retraces against its rate (successive retraces a whole number of periods apart, within a
//   tenth of a period), and both against the swaps (a swap that waits returns just after a
//   retrace of the grid). A word that fails is dropped until the driver tells another rate,
//   and the swaps are measured instead.
// - The verdict (Verdict): does the swap wait? A look runs 2 free frames (a driver that queues
//   two swaps has then filled its queue), then frames of which every other one starts off the
//   others (later while holding, earlier just in time, where there is room) by a quarter of
//   the period where a rate is reported or told, a tenth where 60 Hz is only assumed: an
//   unreported display of up to 360 Hz must absorb the shift, not pass a whole period on. A
//   swap that waits returns on the display's ticks wherever its frame started, so the shifted
//   frames take longer or shorter by the shift (or by it less a period); one that does not
//   wait takes as long either way. The time a frame's clear blocked counts as part of the
//   wait: some drivers defer the wait for the last swap to the next frame's first call.
// - The measure: 17 returns of free frames. The first 8 intervals give the typical one; then
//   every other frame starts three eighths of that late. A waiting swap returns on the
//   display's ticks, a period apart (or a few, where a frame took longer), and the paused frames
//   return on ticks all the same; frames whose swap does not wait return their work apart, and
//   the paused ones later by the pause, which is no whole number of any unit below. The typical
//   interval is the median of those near the lower middle one: frames of about a period return
//   one period apart or two, and the mean of those is neither. The period is the largest unit
//   (the typical interval, its half, third or quarter) that 12 of the 16 intervals and all
//   paused ones but one are whole numbers of, within a tenth (a busy machine wakes a few late;
//   frames over a period of a fast display return two or three apart), halved while two
//   intervals apart lie half a unit off (frames that mostly took two periods, some one), and
//   that is a display's (24 to 360 Hz): a reported rate is a first guess, not a bound, so a
//   report gone stale gives way to the swaps. The period runs between the two least late
//   returns at least 3 ticks apart, and the least late return gives the phase, of the returns
//   next to an interval that is a whole number of the unit: a queue that fills again returns
//   the first swaps at once, off the ticks and earlier than any waited one. Where no unit
//   fits but every paused frame, and 12 of the 16, returned on ticks of the typical interval,
//   the swap paces the loop: frames start at once (paced), and a look comes after 20.
//   Either verdict needs the swaps to have waited: the free or the paused frames' swaps
//   blocked, in the median, a tenth of the unit longer than the least of them. A machine loaded
//   past its cores runs the program in its scheduler's slices; the returns of swaps that do
//   not wait then lie on the slices as on a fast display's ticks, but no swap blocks for them.
//   Otherwise the clock holds the loop.
// - Frames held to the period where nothing waits: a swap plainly did not wait where it blocked
//   (its clear's block counted) no longer than the held frames' swaps did, a thirty-second of a
//   period more, and its frame took under three quarters of a period. A frame that would start at
//   once (a measure's free frames, a paced run's) then starts no sooner than a period after the
//   last, and a measure ends to hold: load that spreads the frames past what a look tells from its
//   shift cannot let the loop run above the display's rate. Only a look's 2 free frames run at once
//   whatever the swap did. A swap that waits blocks longer and is not held back; what held frames
//   blocked is dropped where the swap is found to wait.
// - The start (Lead): the frame's whole cost and a margin. The cost is the median of the latest
//   32 frames' time from their start until the rendering was finished (the clear's block left
//   out where it ended at a retrace, a driver's deferred wait; a shorter block is the driver
//   busy, and cost), plus the swap's own cost before it can show the picture: the 90th
//   percentile of the blocks of swaps that did not wait, or, where every swap waits (a software
//   driver's copy inside a swap that then waits), what swaps that missed their retrace with the
//   picture ready showed (the time they had, and a quarter more; halving in about 20 s). The
//   margin is a floor of 8 % of the period (room for that cost before a miss has told it), plus
//   how much later than planned frames were ready: the 99th percentile of the latest 128 (late
//   wake-ups, cost above the median: one stall is not what the frames need) or, where more,
//   the latest frame up to a quarter of a period late, fading by half in about 20 s (a slow
//   frame that comes every few seconds; a later one was a stall, which no margin meets); plus
//   a tenth of a period for each miss, which halves in about half a second, so that after a
//   stall or a stop the margin is back to what the frames need within seconds; at most three
//   quarters of a period. It is kept across looks, measures and rate changes: what the frames
//   need does not change with the display.
// - Where frames aim: the first retrace after the one that shows the last frame that the whole
//   lead still makes. Where that is not the next one, or the start would be less than an eighth
//   of a period after now, the frame starts at once and aims at the first retrace its cost and
//   lateness make: the rate is never traded for latency, and a frame that can no longer make
//   the next retrace is no miss for it. Only frames started for the margin's sake teach it.
// - A swap waited where it blocked an eighth of a period, or returned just after a retrace of
//   the grid (its frame's clear did not wait), or blocked past its own cost and returned at the
//   retrace its frame aimed at. The retrace that shows a frame is the one its waited swap
//   returned just after, or else the first after its swap returned.
// - A miss: a swap that waited returned three quarters of a period or more after the retrace
//   its frame aimed at, or the next frame's clear waited until a retrace past it (a driver that
//   defers its wait). Six in 120 frames start a look, which keeps the margin.
// - The grid followed: where it is learned from the swaps, each swap that waited moves it toward
//   the earliest of the latest 16 returns, by at most 0.5 % of a period a frame; the period
//   stays as measured until the next measure. Where the middle half of the latest 16 waited
//   returns spreads over more than an eighth of a period, or their median lies off the grid,
//   the grid is not the display's any more: the driver's word, if it was the grid, is dropped,
//   and the swaps are measured.
//
// Each frame's role is decided when it is scheduled, and read by the learners when it has been
// shown:
//
//   state                 roles scheduled                 on what is learned         goes to
//   hold, steady          held (the clock's own ticks)    600 frames (60 after a     look
//                                                         verdict to hold)
//   any mode, look        free ×2, then plain and shifted shift passed on, held or   hold, steady
//                         alternately (held while         paced
//                         holding or paced; jit with no   shift passed on, jit       measure
//                         room: plain)
//                                                         absorbed, driver trusted   jit, steady
//                                                         absorbed, confirming jit   jit, steady
//                                                         absorbed, otherwise        measure
//                                                         24 frames without room     steady (kept)
//   measure               free ×9, then paused and free   a swap plainly not waiting hold, steady
//                         alternately                     a display's period, the    jit, steady
//                                                         swaps waited
//                                                         uneven, on ticks, the      paced, steady
//                                                         swaps waited
//                                                         anything else              hold, steady
//   paced, steady         atOnce (held to the period      20 frames                  look (held)
//                         after a swap plainly not
//                         waiting)
//   jit, steady           justInTime, or atOnce where the 600 frames; 6 misses in    look
//                         lead leaves no gain             120 frames
//                                                         waited returns off the     measure
//                                                         grid (the driver's word
//                                                         dropped, if it was it)
//   any                   —                               a new rate reported or     hold, look
//                                                         told, a driver word gone   and measure
//   any                   —                               no frame shown             the phase
//                                                                                    starts over
//
class ofFrameClock {
  public:
    // Where the clock reads the time and sleeps; the monotonic clock unless a test gives one.
    class Clock {
      public:
        virtual ~Clock() = default;
        virtual std::int64_t nowNs() = 0;
        virtual void sleepUntilNs(std::int64_t ns) = 0;
    };

    // One shown frame's moments, on the clock's time line.
    struct Frame {
        // The turn began: its input not yet delivered.
        std::int64_t startNs = 0;
        // The frame's first call on the drawable: where some drivers wait for the last swap.
        std::int64_t clearCallNs = 0;
        std::int64_t clearReturnNs = 0;
        // The rendering was finished (glFinish returned) before the swap; 0 where it was not
        // asked for, and the swap's call is taken instead.
        std::int64_t finishedNs = 0;
        std::int64_t swapCallNs = 0;
        std::int64_t swapReturnNs = 0;
    };

    // What a frame was started as.
    enum class Role {
        // On the clock's own ticks, where nothing waits.
        held,
        // At once, for a look or a measure.
        free,
        // A look's frame started as the others are, and one started off them.
        plain,
        shifted,
        // A measure's frame started late on purpose.
        paused,
        // Its lead before the retrace it aims at.
        justInTime,
        // At once, where just in time would gain nothing or lose the rate.
        atOnce,
    };

    // The 60 Hz assumed where nothing says otherwise.
    static constexpr double defaultRate = 60.0;

    // The clock, if given, must outlive this one.
    explicit ofFrameClock(Clock* clock = nullptr);

    // The rate the window system reports for the output under the window: the first guess.
    // Rates outside 1..1000 Hz, or not finite, mean it does not know.
    void setReportedRate(double hz);
    // The rate the driver tells (0: it tells none). Believed while it agrees with the window
    // system's and with the driver's own retraces and the swaps.
    void setDriverRate(double hz);
    // The driver's latest retrace, where it tells it; read after each swap.
    void driverRetrace(std::int64_t ns);

    std::int64_t now();

    // The end of a shown frame: learns from it, then sleeps until the next frame should start.
    void frameShown(const Frame& frame);
    // A turn that showed nothing (a hidden window, one too large to draw): what was being
    // measured across it is dropped, and the next frame starts at once.
    void noFrame();

    // A plain fixed grid of the current period, for a program that only wants a rate: sleeps
    // until the next tick after now.
    void waitForNextTick();

    double getRate() const;
    // True while the clock has seen the swap wait for the display.
    bool swapWaits() const { return verdict.mode != Mode::hold; }
    // True while the driver's rate and retraces are the grid.
    bool followsDriver() const { return driverRetraceTrusted(); }
    // Frames shown a retrace later than they were started for.
    std::int64_t missedRetraces() const { return misses; }
    std::int64_t marginNs() const;
    // The role the next frame was started as.
    Role nextRole() const { return scheduled.role; }
    // Sleeps that frameShown made.
    std::int64_t waitCount() const { return waits; }

  private:
    // Holding the loop to the clock's own ticks; paced by a swap that waits, frames started at
    // once (the display's period not found); or just in time.
    enum class Mode { hold, paced, justInTime };
    enum class Phase { steady, look, measure };

    // The last count values given, and their percentiles.
    template <int count> class Samples {
      public:
        void add(std::int64_t value);
        void clear() { size = next = 0; }
        int filled() const { return size; }
        // The value with this share of the others at or below it; 0 while empty.
        std::int64_t percentile(double share) const;

      private:
        std::int64_t values[count] = {};
        int size = 0;
        int next = 0;
    };

    // The display's ticks: a period and one retrace.
    struct Grid {
        std::int64_t periodNs = 1;
        // A retrace (or, while holding, nothing); -1 until there is one.
        std::int64_t anchorNs = -1;
        // The first tick after t; t itself while there is no retrace.
        std::int64_t nextTickAfter(std::int64_t t) const;
        // The offset of t from its nearest tick, in [-period / 2, period / 2).
        std::int64_t offset(std::int64_t t) const;
    };

    // How long a frame takes until its picture is ready, and the margin kept before the retrace.
    class Lead {
      public:
        // The frame's work until its picture was ready, the clear's block left out.
        void addCost(std::int64_t ns) { costs.add(ns); }
        // The block of a swap that did not wait: its own cost.
        void addSwapCost(std::int64_t ns) { swapCosts.add(ns); }
        // How much later than planned a frame's picture was ready, past the median cost.
        void addLateness(std::int64_t ns, std::int64_t periodNs);
        void missed(std::int64_t periodNs);
        // A frame ready this long before its retrace whose swap missed it all the same.
        void swapMissed(std::int64_t slackNs, std::int64_t periodNs);
        void onTime(std::int64_t periodNs);
        std::int64_t cost() const { return costs.percentile(0.5); }
        // The swap's own cost: as swaps that did not wait showed it, or as misses did.
        std::int64_t swapCost() const { return std::max(swapCosts.percentile(0.9), reserveNs); }
        std::int64_t margin(std::int64_t periodNs) const;
        // What the frames need with no margin of safety: their cost, the swap's, and their
        // lateness.
        std::int64_t need() const { return cost() + swapCost() + late(); }

      private:
        std::int64_t late() const {
            return std::max<std::int64_t>(std::max(lateness.percentile(0.99), peakNs), 0);
        }

        Samples<32> costs;
        Samples<32> swapCosts;
        Samples<128> lateness;
        // What misses added, decaying.
        std::int64_t boostNs = 0;
        // The latest lateness past what the 128 show, fading.
        std::int64_t peakNs = 0;
        // What swaps that missed with their picture ready showed of their own cost, decaying.
        std::int64_t reserveNs = 0;
    };

    // Does the swap wait: the state of looks and measures, and what they gathered.
    struct Verdict {
        Mode mode = Mode::hold;
        Phase phase = Phase::look;
        bool measureAfterLook = true;
        int frameInPhase = 0;
        int framesSinceLook = 0;
        int framesUntilLook = 0;
        // A look's frames: from start to return, plain and shifted.
        static constexpr int lookSamples = 4;
        std::int64_t tookPlain[lookSamples] = {};
        std::int64_t tookShifted[lookSamples] = {};
        int plainCount = 0;
        int shiftedCount = 0;
        bool shiftNext = false;
        // A measure's returns in order, what each frame's swap blocked (its clear's block
        // counted), whether each frame was paused, and the pause.
        static constexpr int measureReturns = 17;
        std::int64_t returns[measureReturns] = {};
        std::int64_t blocks[measureReturns] = {};
        bool paused[measureReturns] = {};
        int returnCount = 0;
        std::int64_t pauseNs = 0;
    };

    // The frame now running, as it was scheduled.
    struct Scheduled {
        Role role = Role::free;
        // Where it was planned to start, and the retrace it aims at (-1: none).
        std::int64_t plannedNs = -1;
        std::int64_t aimNs = -1;
        // The retrace the frame before aimed at (-1: none).
        std::int64_t lastAimNs = -1;
        // The cost the plan took.
        std::int64_t costNs = 0;
    };

    void displayChanged();
    void forgetResiduals();
    bool driverRateTrusted() const;
    bool driverRetraceTrusted() const;
    void dropDriver();
    void startLook(bool measureAfter);
    void startMeasure();
    void settle(Mode before, Mode after);
    void learnFromLook(const Scheduled& ran, const Frame& frame, std::int64_t shown);
    void learnFromMeasure(const Scheduled& ran, std::int64_t shown, std::int64_t blocked);
    void judge(const Scheduled& ran, const Frame& frame, bool waitedInSwap);
    void followRetrace(const Frame& frame, bool waitedInSwap);
    // Plans the next frame, whose picture can be shown no sooner than a period after this one's.
    void schedule(std::int64_t shownTick);
    std::int64_t lookShift() const;

    Clock* clock;
    Grid grid;
    Lead lead;
    Verdict verdict;
    Scheduled scheduled;

    // The period the window system reports, or the default where it reports none.
    std::int64_t guessNs = 0;
    bool reportedRate = false;
    // The driver's rate's period (0: it tells none), whether it has told a retrace, and
    // whether its word failed a check.
    std::int64_t driverNs = 0;
    bool driverRetraceSeen = false;
    bool driverDropped = false;
    std::int64_t lastDriverRetraceNs = -1;
    int driverStrikes = 0;

    // The tick the next frame starts at while the clock holds the loop itself; -1: at once.
    std::int64_t holdTickNs = -1;
    // The grid of waitForNextTick, started by its first call.
    std::int64_t plainAnchorNs = -1;

    // The latest waited returns' offsets from the grid: as corrected, and as they came.
    static constexpr int residualsKept = 16;
    std::int64_t residuals[residualsKept] = {};
    int residualCount = 0;
    int nextResidual = 0;
    Samples<residualsKept> waitedOffsets;

    // What the swaps of held frames blocked (the clear's block counted): swaps that did not
    // wait. Dropped where the swap is found to wait, or the display changed.
    Samples<32> heldBlocks;
    // Where the last swap plainly did not wait, the earliest a frame may start that would
    // start at once; -1: at once.
    std::int64_t notBeforeNs = -1;

    std::int64_t misses = 0;
    int recentMisses = 0;
    int framesSinceMiss = 0;
    std::int64_t waits = 0;
};
