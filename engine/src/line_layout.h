// Where the delay values live in the engine's storage. Internal to the engine.
//
// The two banks run in the two lanes of one register. Slot j of a bank is stage j / 4,
// position j % 4; the right bank's slot j is line j (0-based), the left bank's is line
// leftLineOfSlot(j). Both banks' slot j share a storage unit of pairs {left, right}.
//
// A unit is a straight run of pairs, written at one cursor that all sixteen units share: each
// step stores the sixteen stage inputs at pair `cursor` of their units, and a line of length n
// reads the value stored n steps earlier, n pairs back. When the cursor reaches the end of the
// run, each unit's last `keep` pairs move to its front and the cursor starts again. The layout
// depends only on the lengths, so it is fixed per layout row and every address of a step is a
// constant offset from the cursor.
//
// There is one layout row per body row, and one for the longest lengths a fresh engine runs
// with before its first body. That last row keeps nearly the whole storage at every rewind and
// so rewinds often; it only serves an engine whose Select has never named a body.
#pragma once

#include <cstdint>

#include "body_table.h"
#include "resonator.h"

namespace halvenor {

// Layout rows: the 17 body rows, and the longest lengths of a fresh engine.
constexpr int kLongestRow = kNumBodies;
constexpr int kLayoutRows = kNumBodies + 1;

constexpr int leftLineOfSlot(int slot) { return (3 - slot / 4) + 4 * (slot % 4); }
constexpr int leftSlotOfLine(int line) { return 4 * (3 - line % 4) + line / 4; }

constexpr const int32_t* lengthsOfRow(int row) {
    return row == kLongestRow ? kLongestLength : bodyTable[row];
}

struct UnitLayout {
    int32_t front;        // first pair of the unit
    int32_t keep;         // pairs moved to the front at a rewind: 1 + the longer line's length
    int32_t leftLength;   // length of the left bank's line in this unit
    int32_t rightLength;  // length of the right bank's line
};

struct RowLayout {
    UnitLayout unit[16];
    int32_t run;  // steps between rewinds: each unit holds keep + run pairs
};

constexpr RowLayout layoutOf(int row) {
    const int32_t* lengths = lengthsOfRow(row);
    RowLayout layout{};
    int32_t kept = 0;
    for (int slot = 0; slot < 16; ++slot) {
        UnitLayout& u = layout.unit[slot];
        u.leftLength = lengths[leftLineOfSlot(slot)];
        u.rightLength = lengths[slot];
        // A line must still show the value it is about to drop (written n + 1 steps ago).
        u.keep = (u.leftLength > u.rightLength ? u.leftLength : u.rightLength) + 1;
        kept += u.keep;
    }
    layout.run = (kStoragePairs - kept) / 16;
    int32_t front = 0;
    for (UnitLayout& u : layout.unit) {
        u.front = front;
        front += u.keep + layout.run;
    }
    return layout;
}

constexpr RowLayout kLayouts[kLayoutRows] = {
    layoutOf(0),  layoutOf(1),  layoutOf(2),  layoutOf(3),  layoutOf(4),  layoutOf(5),
    layoutOf(6),  layoutOf(7),  layoutOf(8),  layoutOf(9),  layoutOf(10), layoutOf(11),
    layoutOf(12), layoutOf(13), layoutOf(14), layoutOf(15), layoutOf(16), layoutOf(kLongestRow),
};

constexpr bool bodyRunsAreLong(int minimum) {
    for (int row = 0; row < kNumBodies; ++row) {
        if (kLayouts[row].run < minimum) return false;
    }
    return true;
}

static_assert(bodyRunsAreLong(120), "every body rewinds at most once per 120 steps");
static_assert(kLayouts[kLongestRow].run >= 8,
              "the longest lengths rewind at most once per 8 steps");

}  // namespace halvenor
