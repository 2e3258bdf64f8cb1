// A node of the LV2 host library that frees itself: for the nodes a query hands to the caller
// to free (names, values, the URIs made to ask with).
#pragma once

#include <lilv/lilv.h>

namespace halvenor::support::lv2 {

struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

}  // namespace halvenor::support::lv2
