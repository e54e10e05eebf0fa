// The careful reader's tuning, in one place: each number with what it weighs. Costs are in
// squared standard deviations (a dot one sigma off its place and one size step off its size
// costs 2). The figures were set on the scan table (tests/engine/read/scan_test.cpp) and the
// kept corpus, which every change here must still read exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvconst.h"

namespace careful {

// The chain's own sizes, as the writer lays it out.
constexpr uint16_t kStartSize = QV_START_SIZE, kMarkerSize = QV_MARKER_SIZE,
                   kOneSize = QV_ONE_SIZE, kZeroSize = QV_ZERO_SIZE, kGap = QV_GAP;
// The marker's centre lies this far from the start dot's: 23 units.
constexpr double kMarkerDistance = kStartSize + kMarkerSize + kGap;

// ---- Marks --------------------------------------------------------------------------------
// A round mark (a start dot candidate): its axes' ratio and how fully it fills the disc of its
// second moments. Dust and text are long or hollow; a blurred dot stays well inside.
constexpr double kRoundAxes = 0.55, kRoundFillLow = 0.75, kRoundFillHigh = 1.3;
// Square cells of the marks' index, in pixels: a dot's search disc meets a few cells.
constexpr double kMarkCell = 16;

// ---- Setups: where a reading may start ------------------------------------------------------
// The largest round marks tried as the start dot, and per start the nearest marks of about the
// marker's size tried as the marker; each pair is tried turned both ways.
constexpr size_t kStartCandidates = 6, kMarkerCandidates = 4;
// Start candidates have at least this many pixels: smaller ones cannot be told round.
constexpr uint32_t kStartMinPixels = 8;
// The marker lies between these many start radii from the start dot's centre (23 units against
// a radius of 9, widened for blur and slant).
constexpr double kMarkerNear = 1.6, kMarkerFar = 4.2;
// and holds between 1/20 and 8/10 of the start dot's pixels (5²/9² is 0.31 on paper).
constexpr uint32_t kMarkerShareBelow = 20, kMarkerShareNum = 8, kMarkerShareDen = 10;
// The best setups read to the end, one after the other, until one gives a sound payload.
constexpr size_t kSetupsRead = 3;
// A trial that cannot follow the layout costs this: no setup.
constexpr double kNoTrial = 1e9;

// ---- The beam ---------------------------------------------------------------------------
// Hypotheses kept at each dot: both bits stay open where the marks say little.
constexpr size_t kBeam = 4;
// Payloads asked for their checksum, at most: each is a further 1 in 256 that a wrong one
// passes.
constexpr uint32_t kChecks = 3;
// Hypotheses this much worse than the best are dropped.
constexpr double kPrune = 40;
// A bit this much better than the other is taken alone (twice as much below a pixel a unit,
// where sizes say little).
constexpr double kDecisive = 8;
// The cost of a dot with no mark where it belongs; a found one never costs more than three.
constexpr double kMissCost = 9;
// Dots the hypotheses may differ by before only the best one's line goes on.
constexpr uint32_t kDiverge = 48;
// Misses decay by this much a dot; past kLost (seven or so in a row) the chain is lost.
constexpr double kMissDecay = 0.8, kLost = 4.5;

// ---- Looking for a dot ---------------------------------------------------------------------
// The expected place's spread: about a unit, and the pixels' own grain.
constexpr double kSigmaPerUnit = 0.9, kSigmaGrain = 0.8;
// A dot's marks lie in its own disc, widened this much (the nearest other dots of the chain
// are at least 13 units away).
constexpr double kLookWiden = 1.15, kLookGrain = 1.5;
// The spread of a dot's log pixel count about its expected one.
constexpr double kSizeSpread = 0.3;
// A mark within this many sigma of its place is trusted to steer the fit and the sizes.
constexpr double kTrusted = 2.5;
// Sizes learnt from the dots already read within this many units (one turn further in).
constexpr int32_t kLocalReach = 28;
// A 0 so clean (cost below this) that the 1 is not laid out at all, from a pixel a unit on.
constexpr double kCleanZero = 2;

// ---- Following the paper -----------------------------------------------------------------
// The local correction follows each trusted dot by this share of its offset; the expected
// sizes follow each decisive dot by this share.
constexpr double kFollowPlace = 0.3, kFollowSize = 0.1;
// A new affine fit every so many dots, over the last trusted dots of the line (at least
// kFitLeast), its correction from the last kFitRecent; refused when it changes the scale by
// more than kFitScaleChange or turns the picture over.
constexpr uint32_t kRefitEvery = 16;
constexpr int kFitWindow = 160, kFitLeast = 12;
constexpr size_t kFitRecent = 6;
constexpr double kFitScaleChange = 0.1;

}  // namespace careful
