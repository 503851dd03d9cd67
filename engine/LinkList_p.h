// Ordered link lists shared by the input and output connectors; Order names the
// link's order byte for that side.
#pragma once
#include <algorithm>
#include <vector>
#include "engine/Link.h"

namespace kv_linklist {

inline CLink* At(const CObArray& links, int i) { return static_cast<CLink*>(links.GetAt(i)); }

template <BYTE CLink::*Order>
void Renumber(CObArray& links) {
    for (int i = 0; i < links.GetSize(); i++) At(links, i)->*Order = BYTE(i);
}

template <BYTE CLink::*Order>
void Sort(CObArray& links) {
    std::vector<CObject*> v;
    for (int i = 0; i < links.GetSize(); i++) v.push_back(links.GetAt(i));
    std::stable_sort(v.begin(), v.end(), [](CObject* a, CObject* b) {
        return static_cast<CLink*>(a)->*Order < static_cast<CLink*>(b)->*Order;
    });
    for (int i = 0; i < int(v.size()); i++) links.SetAt(i, v[size_t(i)]);
}

template <BYTE CLink::*Order>
int Add(CObArray& links, CLink* link, bool renumber, bool keepOrder) {
    int pos = int(links.GetSize());
    links.Add(link);
    if (renumber)
        Renumber<Order>(links);
    else if (keepOrder)
        Sort<Order>(links);
    else
        link->*Order = BYTE(pos);
    return pos;
}

inline int Find(const CObArray& links, CLink* link) {
    for (int i = 0; i < links.GetSize(); i++)
        if (links.GetAt(i) == link) return i;
    return -1;
}

template <BYTE CLink::*Order>
void Remove(CObArray& links, CLink* link) {
    int i = Find(links, link);
    if (i >= 0) links.RemoveAt(i);
    Renumber<Order>(links);
}

// Puts the link back at its order byte. A link that is listed already at another
// place is taken out first, so that it is never listed twice.
template <BYTE CLink::*Order>
void InsertAtOrder(CObArray& links, CLink* link) {
    int p = link->*Order;
    int at = Find(links, link);
    if (at != p) {
        if (at >= 0) links.RemoveAt(at);
        if (p > links.GetSize() - 1)
            links.Add(link);
        else
            links.InsertAt(p, link);
    }
    Renumber<Order>(links);
}

template <BYTE CLink::*Order>
bool Move(CObArray& links, int from, int to) {
    int n = int(links.GetSize());
    if (n == 0 || from < -1 || from >= n || to < -1 || to > n) return false;
    if (from == -1) from = n - 1;
    if (to == -1 || to > n - 1) to = n - 1;
    if (from == to) return true;
    CObject* link = links.GetAt(from);
    links.RemoveAt(from);
    links.InsertAt(to, link);
    Renumber<Order>(links);
    return true;
}

}  // namespace kv_linklist
