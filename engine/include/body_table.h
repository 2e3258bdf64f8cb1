// The seventeen body models and the sizes of the sixteen delay lines they use.
#pragma once

#include <cstdint>

namespace halvenor {

constexpr int kNumLines = 16;
constexpr int kNumBodies = 17;

// Row 16 also serves every body index outside 0..15.
constexpr int32_t kFallbackBody = 16;

// The row of the table that serves body index bodyIndex.
constexpr int32_t bodyRowOf(int32_t bodyIndex) {
    return bodyIndex >= 0 && bodyIndex <= 15 ? bodyIndex : kFallbackBody;
}

// Active length of line 1..16 (column k-1 for line k) for each body model.
constexpr int32_t bodyTable[kNumBodies][kNumLines] = {
    {17, 10, 23, 3, 8, 7, 41, 6, 3, 6, 59, 61, 4, 71, 5, 4},
    {12, 19, 89, 25, 92, 8, 41, 11, 80, 27, 6, 4, 3, 21, 7, 63},
    {35, 19, 5, 7, 15, 7, 41, 191, 177, 3, 6, 22, 23, 118, 4, 79},
    {17, 19, 105, 135, 31, 86, 41, 16, 3, 16, 6, 151, 147, 26, 3, 10},
    {134, 13, 26, 10, 34, 24, 4, 60, 88, 9, 155, 11, 3, 18, 9, 161},
    {17, 82, 23, 29, 133, 3, 41, 27, 10, 177, 6, 37, 14, 145, 4, 9},
    {31, 19, 3, 29, 196, 11, 10, 65, 21, 3, 148, 4, 26, 7, 161, 155},
    {17, 8, 3, 37, 3, 19, 41, 15, 7, 197, 178, 22, 26, 97, 16, 156},
    {17, 3, 8, 29, 39, 156, 7, 43, 101, 8, 15, 169, 67, 39, 154, 4},
    {18, 19, 23, 5, 176, 3, 41, 147, 7, 148, 5, 15, 10, 30, 119, 19},
    {173, 19, 23, 27, 8, 37, 7, 202, 8, 13, 3, 174, 67, 21, 73, 14},
    {17, 19, 23, 25, 19, 145, 9, 43, 47, 203, 18, 180, 226, 3, 73, 12},
    {17, 19, 23, 3, 3, 20, 203, 99, 207, 15, 10, 61, 20, 174, 33, 77},
    {17, 19, 23, 29, 3, 210, 183, 43, 13, 12, 26, 220, 67, 235, 11, 23},
    {17, 3, 21, 191, 31, 10, 41, 218, 15, 6, 111, 29, 129, 206, 4, 7},
    {17, 25, 240, 29, 4, 18, 41, 43, 29, 28, 250, 12, 261, 9, 5, 79},
    {5, 3, 23, 29, 3, 257, 199, 252, 132, 18, 11, 6, 30, 27, 7, 8},
};

constexpr int32_t longestLengthOf(int line) {
    int32_t longest = 0;
    for (int body = 0; body < kNumBodies; ++body) {
        if (bodyTable[body][line] > longest) longest = bodyTable[body][line];
    }
    return longest;
}

// For each line, the longest length any body gives it. A fresh engine runs with these lengths
// until the first body is loaded.
constexpr int32_t kLongestLength[kNumLines] = {
    longestLengthOf(0),  longestLengthOf(1),  longestLengthOf(2),  longestLengthOf(3),
    longestLengthOf(4),  longestLengthOf(5),  longestLengthOf(6),  longestLengthOf(7),
    longestLengthOf(8),  longestLengthOf(9),  longestLengthOf(10), longestLengthOf(11),
    longestLengthOf(12), longestLengthOf(13), longestLengthOf(14), longestLengthOf(15),
};

static_assert(kLongestLength[0] == 173 && kLongestLength[5] == 257 && kLongestLength[12] == 261,
              "longest lengths are derived from the body table");

}  // namespace halvenor
