// String components.
#include "components/data/Strings.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kvdata;

// Both inputs are pulled anew on each request, under the caller's id and context; nothing is kept
// between requests.
CString* CInstStringAdd::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    CString a = InString(this, 0, id, context);
    CString b = InString(this, 1, id, context);
    *result = a;
    *result += b;
    return result;
}

// Overwrites part of s in place of inserting. With s "abcdef", p 2 and r "XY", out starts as
// "abXY", tail is 6 - 2 - 2 = 2, and "ef" is added: "abXYef". With p 5 and r "XYZ", tail is -2, so
// nothing is added and the resize cuts "abcdeXYZ" to "abcdeX".
CString* CInstStringReplace::R2L_GetString(CString* result, int id, int, CInstBase*) {
    CString s = InString(this, 0, id);
    int p = InInt(this, 1, id);
    CString r = InString(this, 2, id);
    int n = s.GetLength();
    // A position outside the text, which includes each position in an empty text, gives s back
    // unchanged. The substr calls below depend on p lying in 0..n-1.
    if (p < 0 || p >= n) {
        *result = s;
        return result;
    }
    // r overwrites s from p on; the length stays n.
    std::string out = s.str().substr(0, size_t(p)) + r.str();
    long long tail = (long long)n - r.GetLength() - p;
    if (tail > 0) out += s.str().substr(size_t(n - tail));
    out.resize(size_t(n));
    *result = CString(out);
    return result;
}

void CInstStringSplit::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId) return;
    // The id is stored before the outputs fire, so a trigger that comes back with the same id
    // during Fire stops at the test above.
    m_lastTriggerId = id;
    Fire(this, 0, id);
    Fire(this, 1, id);
}

// The two outputs cut the same text at p, so together they give s again: "hello" with p 2 gives
// "he" and "llo". A p of 0 or less puts the whole text on the right, a p of 5 or more puts it on
// the left, and the other side is empty.
CString* CInstStringSplit::R2L_GetString(CString* result, int id, int out, CInstBase*) {
    CString s = InString(this, 0, id);
    int p = InInt(this, 1, id);
    int n = s.GetLength();
    result->Empty();
    if (ConnIndex(out) == 0) {
        if (p >= 1) *result = s.Left(std::min(p, n));
    } else {
        int start = std::max(p, 0);
        if (start < n) *result = s.Mid(start);
    }
    return result;
}

int CInstStringFind::R2L_GetInt(int id, int) {
    CString s = InString(this, 0, id);
    CString f = InString(this, 1, id);
    bool caseSensitive = InBool(this, 2, id);
    // An empty search text is answered here, before any search, as not found.
    if (f.IsEmpty()) return -1;
    // Ignoring case works by raising both local copies to upper case; the result is still a
    // position in the input text if that keeps the length.
    if (!caseSensitive) {
        s.MakeUpper();
        f.MakeUpper();
    }
    return kvdata::FindFirst(s, f);
}

int CInstStringLength::R2L_GetInt(int id, int) { return InString(this, 0, id).GetLength(); }

CString* CInstStringExtract::R2L_GetString(CString* result, int id, int, CInstBase*) {
    CString s = InString(this, 0, id);
    int p = InInt(this, 1, id);
    int k = InInt(this, 2, id);
    result->Empty();
    // substr stops at the end of the text, so k may be too large: "abcdef" with p 4 and k 5 gives
    // "ef". The test on p must come first, because substr throws when the start lies beyond the
    // end.
    if (p >= 0 && p < s.GetLength() && k > 0) *result = CString(s.str().substr(size_t(p), size_t(k)));
    return result;
}

int CInstStringToASCII::R2L_GetInt(int id, int) {
    CString s = InString(this, 0, id);
    // The cast to unsigned char makes bytes above 127 answer 128 to 255 instead of negative
    // numbers. An empty text answers 0.
    return s.IsEmpty() ? 0 : int(static_cast<unsigned char>(s.str()[0]));
}

CString* CInstASCIIToString::R2L_GetString(CString* result, int id, int, CInstBase*) {
    // Only the low eight bits count: 321 becomes 65 and gives "A", while 256 becomes 0 and gives
    // an empty text.
    char byte = char(InInt(this, 0, id) & 0xFF);
    result->Empty();
    if (byte != 0) *result = CString(byte, 1);
    return result;
}

// Makes one element per byte. The array belongs to the component and is refilled on each request,
// so a caller that needs the old contents must copy them first.
CStringArray* CInstStringToStringArray::R2L_GetStringArray(int id, int) {
    CString s = InString(this, 0, id);
    m_array.RemoveAll();
    for (char c : s.str()) m_array.Add(CString(c, 1));
    return &m_array;
}

CString* CInstStringArrayToString::R2L_GetString(CString* result, int id, int, CInstBase*) {
    result->Empty();
    CConnIn* in = In(this, 0);
    CStringArray* array = in ? in->R2L_GetStringArray(id) : nullptr;
    if (!array) return result;
    // Collect first: the producer may be this component's own consumer chain.
    std::string out;
    for (int k = 0; k < array->GetSize(); k++) out += array->GetAt(k).str();
    *result = CString(out);
    return result;
}

// ---------------------------------------------------------------- Format String

namespace kvdata {
// Works in two passes: the loop checks the format and isolates its one conversion, then the number
// and the literal text around it are formatted separately. The check matters because Format gets
// exactly one argument; "%s", "%n" or a "*" width would make it read that argument wrongly or look
// for another.
bool FormatOneNumber(const CString& format, double value, CString* result) {
    result->Empty();
    const std::string& f = format.str();
    std::string conv;  // the one conversion, rebuilt without a length modifier
    size_t convAt = 0, convEnd = 0;
    int conversions = 0;
    char kind = 0;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        std::string s = "%";
        while (j < f.size() && std::strchr("-+ #0", f[j])) s += f[j++];
        int digits = 0;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9' && digits < 4) s += f[j++], digits++;
        // The loop above takes up to four digits so that a fourth can be noticed: "%100d" passes,
        // "%1000d" is refused.
        if (digits > 3) return false;
        if (j < f.size() && f[j] == '.') {
            s += f[j++];
            digits = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9' && digits < 4) s += f[j++], digits++;
            if (digits > 3) return false;
        }
        // The length letter is skipped, not copied to conv, because the value is passed as a plain
        // int, unsigned or double. One letter is allowed, so "%ld" becomes "%d" and "%lld" fails
        // at its second l.
        if (j < f.size() && (f[j] == 'l' || f[j] == 'h')) j++;
        if (j >= f.size() || !std::strchr("diouxXceEfFgGaA", f[j])) return false;
        kind = f[j];
        s += kind;
        conv = s;
        convAt = i;
        convEnd = j + 1;
        i = j;
        conversions++;
    }
    // The text is still empty here, so a format with no conversion or with several leaves no
    // partial output.
    if (conversions != 1) return false;
    std::string before = f.substr(0, convAt), after = f.substr(convEnd);
    // Literal parts are formatted alone so that their "%%" become "%".
    auto literal = [](const std::string& text) {
        std::string out;
        for (size_t k = 0; k < text.size(); k++) {
            out += text[k];
            if (text[k] == '%' && k + 1 < text.size() && text[k + 1] == '%') k++;
        }
        return out;
    };
    CString number;
    CLocaleScope scope;
    if (std::strchr("eEfFgGaA", kind)) {
        number.Format(conv.c_str(), value);
    } else {
        // The integer conversions and c need an int argument, so the fraction is dropped first; o,
        // u, x and X then get it as unsigned.
        int n = Trunc(value);
        if (std::strchr("ouxX", kind))
            number.Format(conv.c_str(), unsigned(n));
        else
            number.Format(conv.c_str(), n);
    }
    *result = CString(literal(before) + number.str() + literal(after));
    return true;
}
}  // namespace kvdata

// The text is made when a trigger arrives and kept in m_result; requests only read it. Output 0
// fires even when the text stays empty because of "%s", a missing link or a refused format.
void CInstFormatString::L2R_TriggerId(int id, int) {
    m_result.Empty();
    CString f = InString(this, 1, id);
    if (f.Find("%s") < 0 && InLinks(this, 0) > 0) {
        // The leading percent sign may be left out: ".2f" is used as "%.2f".
        if (!f.IsEmpty() && f[0] != '%') f = CString("%") + f;
        bool fromFloat = GetInput(0)->GetLinkedOutType() == 2;
        float v = InFloat(this, 0, id);
        // A value from an output of another type than 2 loses its fraction before formatting, so
        // 2.7 prints as 2.0 with "%.1f".
        double value = fromFloat ? double(v) : double(Trunc(v));
        FormatOneNumber(f, value, &m_result);
    }
    Fire(this, 0, id);
}

CString* CInstFormatString::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_result;
    return result;
}

CString* CInstNewLine::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = "\r\n";
    return result;
}

// ---------------------------------------------------------------- string arrays

void CInstSortStringArray::L2R_TriggerId(int, int) {
    CConnIn* in = In(this, 0);
    CStringArray* source = in ? in->R2L_GetStringArray(NextId()) : nullptr;
    // Without a source array the last sorted result stays and nothing fires.
    if (!source) return;
    // Sorting a copy leaves the producer's array in its own order, and m_array can be cleared even
    // if it is the source.
    std::vector<std::string> items;
    for (int k = 0; k < source->GetSize(); k++) items.push_back(source->GetAt(k).str());
    // Byte-wise comparison of unsigned bytes, case-sensitive.
    std::sort(items.begin(), items.end());
    m_array.RemoveAll();
    for (const std::string& s : items) m_array.Add(CString(s));
    Fire(this, 0, NextId());
}

CStringArray* CInstSortStringArray::R2L_GetStringArray(int, int) { return &m_array; }

// Output 0 also reads as text, with a line end after each item, the last included: "a" and "b"
// give "a\r\nb\r\n".
CString* CInstSortStringArray::R2L_GetString(CString* result, int, int out, CInstBase*) {
    result->Empty();
    if (ConnIndex(out) != 0) return result;
    for (int k = 0; k < m_array.GetSize(); k++) {
        *result += m_array.GetAt(k);
        *result += "\r\n";
    }
    return result;
}

// Input 2 alone starts a lookup; triggers on the array or index input are ignored. An index out of
// range or a missing array gives an empty text, and both outputs still fire, after m_result is
// set.
void CInstStringGetAt::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    m_result.Empty();
    CConnIn* arrayIn = In(this, 0);
    CStringArray* array = arrayIn ? arrayIn->R2L_GetStringArray(NextId()) : nullptr;
    int index = InInt(this, 1, NextId());
    if (array && index >= 0 && index < array->GetSize()) m_result = array->GetAt(index);
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
}

CString* CInstStringGetAt::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_result;
    return result;
}
