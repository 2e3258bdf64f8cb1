// Where the delay values live in the engine's storage. Internal to the engine.
//
// The two banks run in the two lanes of one register. Slot j of a bank is stage j / 4,
// position j % 4; the right bank's slot j is line j (0-based), the left bank's is line
// leftLineOfSlot(j). Both banks' slot j share a storage unit of pairs {left, right}.
//
// Once a body is loaded, a unit is not a ring but a straight run of pairs, written at one
// cursor that all sixteen units share: each step stores the sixteen stage inputs at pair
// `cursor` of their units, and a line of length n reads the value stored n steps earlier, n
// pairs back. When the cursor reaches the end of the run, each unit's last `keep` pairs move to
// its front and the cursor starts again. The layout depends only on the lengths, so it is
// fixed per body and every address of a step is a constant offset from the cursor.
//
// A fresh engine, before its first body, runs with the longest length of every line. Linear
// runs would be too short for those (a move every few steps), so that state keeps plain rings,
// line k's pairs at kLineOffset[k] with a write position per line (see ResonatorState).
#pragma once

#include <cstdint>

#include "body_table.h"

namespace halvenor {

// Pairs of doubles in the storage: room for the rings of the longest lengths, and for every
// body's runs.
constexpr int32_t kStoragePairs = 3800;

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

struct BodyLayout {
    UnitLayout unit[16];
    int32_t run;  // steps between rewinds: each unit holds keep + run pairs
};

constexpr BodyLayout layoutOf(int row) {
    const int32_t* lengths = lengthsOfRow(row);
    BodyLayout layout{};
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

constexpr BodyLayout kBodyLayouts[kNumBodies] = {
    layoutOf(0),  layoutOf(1),  layoutOf(2),  layoutOf(3),  layoutOf(4),  layoutOf(5),
    layoutOf(6),  layoutOf(7),  layoutOf(8),  layoutOf(9),  layoutOf(10), layoutOf(11),
    layoutOf(12), layoutOf(13), layoutOf(14), layoutOf(15), layoutOf(16),
};

constexpr bool runsAreLong(int minimum) {
    for (const BodyLayout& layout : kBodyLayouts) {
        if (layout.run < minimum) return false;
    }
    return true;
}

static_assert(runsAreLong(120), "every body rewinds at most once per 120 steps");
static_assert(kLineOffset[kNumLines - 1] + kLineCapacity[kNumLines - 1] <= kStoragePairs,
              "the rings of the longest lengths fit the storage");

}  // namespace halvenor
