// MFC collection classes. Indexed access out of range raises CInvalidArgException.
#pragma once
#include <vector>
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"

// A declaration is enough, as the collections below hold only pointers to it; afx.h includes this
// header before it defines the class.
class CObject;

// An array over std::vector. Growth may move the elements, so references, iterators and the
// pointer from GetData hold only until a call that changes the size. When TYPE is a pointer,
// removing an element does not delete what it points to.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return int(m_v.size()); }
    int GetCount() const { return int(m_v.size()); }
    int GetUpperBound() const { return int(m_v.size()) - 1; }
    bool IsEmpty() const { return m_v.empty(); }
    // Added elements are value-initialised, so numbers and pointers start at zero. Shrinking
    // destroys the elements at the end, and the growth hint is ignored.
    void SetSize(int newSize, int /*growBy*/ = -1) {
        if (newSize < 0) AfxThrowInvalidArgException();
        m_v.resize(size_t(newSize), TYPE());
    }
    void RemoveAll() { m_v.clear(); }
    void FreeExtra() { m_v.shrink_to_fit(); }

    const TYPE& GetAt(int i) const { Check(i); return m_v[size_t(i)]; }
    TYPE& GetAt(int i) { Check(i); return m_v[size_t(i)]; }
    void SetAt(int i, ARG_TYPE e) { Check(i); m_v[size_t(i)] = e; }
    TYPE& ElementAt(int i) { Check(i); return m_v[size_t(i)]; }
    const TYPE& ElementAt(int i) const { Check(i); return m_v[size_t(i)]; }
    const TYPE& operator[](int i) const { return GetAt(i); }
    TYPE& operator[](int i) { return ElementAt(i); }
    TYPE* GetData() { return m_v.data(); }
    const TYPE* GetData() const { return m_v.data(); }

    void SetAtGrow(int i, ARG_TYPE e) {
        if (i < 0) AfxThrowInvalidArgException();
        if (size_t(i) >= m_v.size()) m_v.resize(size_t(i) + 1, TYPE());
        m_v[size_t(i)] = e;
    }
    int Add(ARG_TYPE e) { m_v.push_back(e); return int(m_v.size()) - 1; }
    // Answers the index of the first appended element, which is the size before the call.
    int Append(const CArray& src) {
        int at = GetSize();
        m_v.insert(m_v.end(), src.m_v.begin(), src.m_v.end());
        return at;
    }
    void Copy(const CArray& src) { m_v = src.m_v; }
    // An index past the end first pads the gap with default elements: InsertAt(5, e) on an array
    // of two fills 2 to 4 and leaves a size of six.
    void InsertAt(int i, ARG_TYPE e, int count = 1) {
        if (i < 0 || count < 0) AfxThrowInvalidArgException();
        if (size_t(i) > m_v.size()) m_v.resize(size_t(i), TYPE());
        m_v.insert(m_v.begin() + i, size_t(count), e);
    }
    void RemoveAt(int i, int count = 1) {
        if (i < 0 || count < 0 || i + count > GetSize()) AfxThrowInvalidArgException();
        m_v.erase(m_v.begin() + i, m_v.begin() + i + count);
    }

    typename std::vector<TYPE>::iterator begin() { return m_v.begin(); }
    typename std::vector<TYPE>::iterator end() { return m_v.end(); }
    typename std::vector<TYPE>::const_iterator begin() const { return m_v.begin(); }
    typename std::vector<TYPE>::const_iterator end() const { return m_v.end(); }

protected:
    void Check(int i) const {
        if (i < 0 || size_t(i) >= m_v.size()) AfxThrowInvalidArgException();
    }
    std::vector<TYPE> m_v;
};

class CObArray : public CArray<CObject*, CObject*> {};
class CPtrArray : public CArray<void*, void*> {};
// Callers pass plain text, which becomes a CString as it is stored.
class CStringArray : public CArray<CString, const char*> {};
class CWordArray : public CArray<WORD, WORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};

// Doubly linked list with MFC's POSITION walking.
struct __POSITION {};
// A position is the address of a list node seen through its empty base, which hides the node's
// type from callers. It stays usable until that node is removed, whatever happens to the others;
// null means no element.
typedef __POSITION* POSITION;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
    struct Node : __POSITION {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    CList() = default;
    // The list owns its nodes through raw pointers, so a member-wise copy would delete them twice.
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() { RemoveAll(); }

    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    TYPE& GetHead() { if (!m_head) AfxThrowInvalidArgException(); return m_head->data; }
    TYPE& GetTail() { if (!m_tail) AfxThrowInvalidArgException(); return m_tail->data; }
    POSITION GetHeadPosition() const { return m_head; }
    POSITION GetTailPosition() const { return m_tail; }
    // Answers the element at pos and moves pos on, to null after the last one, so a walk runs
    // while pos is not null. To remove the element just answered, keep a copy of pos from before
    // the call.
    TYPE& GetNext(POSITION& pos) { Node* n = N(pos); pos = n->next; return n->data; }
    TYPE& GetPrev(POSITION& pos) { Node* n = N(pos); pos = n->prev; return n->data; }
    TYPE& GetAt(POSITION pos) { return N(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE e) { N(pos)->data = e; }

    POSITION AddHead(ARG_TYPE e) { return InsertBefore(m_head, e); }
    POSITION AddTail(ARG_TYPE e) { return InsertAfter(m_tail, e); }
    POSITION InsertBefore(POSITION pos, ARG_TYPE e) {
        Node* at = static_cast<Node*>(pos);
        Node* n = new Node{{}, at, at ? at->prev : m_tail, e};
        // Without a position the new node goes to the front, so the links set above for the tail
        // are replaced. In an empty list both end up null.
        if (!at) n->prev = nullptr, n->next = m_head;
        Link(n);
        return n;
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE e) {
        Node* at = static_cast<Node*>(pos);
        Node* n = new Node{{}, at ? at->next : m_head, at, e};
        Link(n);
        return n;
    }
    // The element is copied out before its node is deleted. An empty list throws in GetHead,
    // before anything changes.
    TYPE RemoveHead() { TYPE d = GetHead(); RemoveAt(m_head); return d; }
    TYPE RemoveTail() { TYPE d = GetTail(); RemoveAt(m_tail); return d; }
    void RemoveAt(POSITION pos) {
        Node* n = N(pos);
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        delete n;
        --m_count;
    }
    void RemoveAll() {
        while (m_head) {
            Node* n = m_head;
            // The next node is fetched before the delete, since n cannot be read afterwards.
            m_head = n->next;
            delete n;
        }
        m_tail = nullptr;
        m_count = 0;
    }
    // The search starts behind `after`, so passing the last result back finds the next equal
    // element; null starts at the head.
    POSITION Find(ARG_TYPE e, POSITION after = nullptr) const {
        for (Node* n = after ? static_cast<Node*>(after)->next : m_head; n; n = n->next)
            if (n->data == e) return n;
        return nullptr;
    }
    // Walks from the head, so the cost grows with the index. In a list of three, index 2 takes two
    // steps to the last node, and index 3 runs off the end and answers null.
    POSITION FindIndex(int index) const {
        if (index < 0) return nullptr;
        Node* n = m_head;
        while (n && index--) n = n->next;
        return n;
    }

private:
    // Rejects null only; a position from another list or of a removed node is not noticed, so
    // callers must not pass one.
    static Node* N(POSITION pos) {
        if (!pos) AfxThrowInvalidArgException();
        return static_cast<Node*>(pos);
    }
    // Needs n's own next and prev set beforehand. It points the neighbours back at n, or m_head
    // and m_tail where a neighbour is null, so the first node of an empty list becomes both.
    void Link(Node* n) {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
    }
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};

class CPtrList : public CList<void*, void*> {};
class CObList : public CList<CObject*, CObject*> {};
class CStringList : public CList<CString, const char*> {};
