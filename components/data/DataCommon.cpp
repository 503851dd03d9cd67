// Display names and descriptions of the data and logic components, and shared helpers.
#include "components/data/DataCommon.h"

#include <vector>
#include "engine/Synth.h"
#include <cstdlib>
#include <vector>

namespace kvdata {
namespace {

// The String, Float and Int Select rows (94, 101 and 293) point at this one text, so a change of
// wording here shows up in each of them.
const char* const kSelectText =
    "Selects data from one of the first two inputs based on the value of the boolean input.\nUse this to flick "
    "between two values based on whether a particular condition is true or false";
// Shared by the Int, Float and String Switch rows: 93, 97 and 125.
const char* const kSwitchText = "Outputs data from the input which most recently changed";
// Shared by the four Sample and Hold rows: 90, 100, 104 and 129.
const char* const kHoldText =
    "When a trigger is receievd, this component takes a sample from the first input and holds it until the next "
    "trigger is received";

// clang-format off
const TypeText kTexts[] = {
    {  7, "Float to String", ""},
    { 11, "Float", "Floating point data component"},
    { 29, "Int", "Integer data component"},
    { 37, "Float to Trigger", ""},
    { 39, "Float Tangent", ""},
    { 56, "Float Mult", "Multiplies one float by another"},
    { 57, "Float Min", "Calculates the smallest of two floats"},
    { 58, "Float Max", "Calculates the largest of two floats"},
    { 59, "Float Add", "Adds two floats together"},
    { 63, "Float Subtract", "Subtracts one float from another"},
    { 66, "Float Divide", "Divides one float by another"},
    { 67, "Trigger Stop", ""},
    { 88, "String", "Text string data component"},
    { 90, "Int Sample and Hold", kHoldText},
    { 93, "Int Switch", kSwitchText},
    { 94, "String Select", kSelectText},
    { 95, "Int Equals", "Determines whether two ints are same"},
    { 97, "Float Switch", kSwitchText},
    { 99, "Float Power", "Calculates x to the power y"},
    {100, "Float Sample and Hold", kHoldText},
    {101, "Float Select", kSelectText},
    {104, "String Sample and Hold", kHoldText},
    {117, "String", "Text string data component"},
    {118, "Float", "Floating point data component"},
    {119, "Int", "Integer data component"},
    {125, "String Switch", kSwitchText},
    {126, "Sync", ""},
    {127, "Add", "General adder component"},
    {128, "String Add", "Appends one string to the end of another"},
    {129, "Area Sample and Hold", kHoldText},
    {164, "Multiply", "General multiplier that can be used with any combination of connectors. At the moment "
                      "however, you can only use this to multiply a float array by a float to get another float "
                      "array"},
    {173, "Modulus", "General modulus component"},
    {174, "Divide", "General division component"},
    {197, "Bool to True Trigger", "Sends a trigger when a boolean value changes from False to True"},
    {198, "Bool to False Trigger", "Sends a trigger when a boolean value changes from True to False"},
    {208, "Float Less", "True when first float is less than the second."},
    {240, "Log10", "Calculates the base-10 logarithm"},
    {249, "New Line", "Outputs the newline string"},
    {256, "Not", "Boolean Not"},
    {273, "String Get At", "Extracts a string from an array of strings"},
    {277, "Sort String Array", "Sorts an array of strings in ascending alphabetical order"},
    {283, "Pitch to Frequency", "Converts from pitch to frequency."},
    {289, "Int Mult", "Multiplies one integer by another"},
    {290, "Int Divide", "Divides one integer by another"},
    {291, "Int Subtract", "Subtracts one integer from another"},
    {292, "Int Add", "Adds two integers together"},
    {293, "Int Select", kSelectText},
    {299, "Int Max", "Calculates the largest of two ints"},
    {300, "Int Min", "Calculates the smallest of two ints"},
    {301, "Int Modulus", "Calculates the remainder of one integer divided by another"},
    {302, "Int Abs", "Calculates the absolute value"},
    {303, "Int Inverse", "Calculates the inverse sign of an int"},
    {304, "Float Abs", "Calculates the absolute value"},
    {305, "Float Inverse", "Calculates the inverse sign of a float"},
    {306, "Float Invert", "Inverts a float by calculating 1 divided by that float"},
    {309, "Int Less", "True when first int is less than the second."},
    {310, "Int Less or Equal To", "True when first int is less than or equal to the second."},
    {311, "Int Greater", "True when first int is greater than the second."},
    {312, "Int Greater or Equal", "True when first int is greater than or equal to the second."},
    {313, "Float Equals", "Determines whether two floats are same"},
    {314, "String Equals", "Determines whether two strings are same"},
    {315, "Float Less or Equal To", "True when first float is less than or equal to the second."},
    {316, "Float Greater", "True when first float is greater than the second."},
    {317, "Float Greater or Equal", "True when first float is greater than or equal to the second."},
    {406, "Boolean", "Boolean data component taking values that are either True or False. Just click to switch "
                     "between values"},
    {407, "Format String", "Formats integer and float data into a string based on a supplied format "
                           "specification"},
    {410, "Sin", "Sine trigonometric function"},
    {411, "Cos", "Cosine trigonometric function"},
    {412, "Float Tangent", ""},
    {413, "Sin Inverse", "Inverse sine trigonometric function"},
    {414, "Cos Inverse", "Inverse cosine trigonometric function"},
    {415, "Tan Inverse", "Inverse tangent trigonometric function"},
    {416, "Sinh", "Hyperbolic sine function"},
    {417, "Cosh", "Hyperbolic cosine function"},
    {418, "Tanh", "Hyperbolic tangent function"},
    {431, "ASCII to String", "Returns the string character for the input Ascii character code"},
    {432, "String to ASCII", "Returns the Ascii character code for the first character of the input string"},
    {433, "String Extract", "Gets the sub string of a particular length at a particular position in a string"},
    {434, "String Length", "Calculates the number of characters in a string"},
    {435, "String Find", "Finds the position of the first occurance of a given sub string.\nA value of -1 "
                         "indicates that the sub string was not found"},
    {436, "String Split", "Splits a string in two at a particular position"},
    {437, "String Replace", "Replaces part of a string with a new sub string"},
    {438, "String to String Array", "Converts a string to an array of individual character strings"},
    {439, "Boolean And", "Calculates the logical AND of two boolean values"},
    {440, "Boolean Or", "Calculates the logical OR of two boolean values"},
    {441, "String Array to String", "Converts a string array to a single string by appending the array entries "
                                    "together"},
};
// clang-format on

struct Table {
    // Borrowed, not copied: the array behind it must outlive every later lookup, because Find
    // hands out pointers straight into it.
    const TypeText* rows;
    int count;
};
// The groups' own tables; filled before main, read afterwards.
std::vector<Table>& GroupTables() {
    // A local static is built on the first call, so a group can register from a static initializer
    // in another source file, whatever order those initializers run in. A plain global vector
    // might not be constructed yet at that point.
    static std::vector<Table> tables;
    return tables;
}

// Linear search for the row of a type id. The pointer returned refers to the table itself, so
// callers neither free nor change it.
const TypeText* Find(int typeId) {
    // The built-in rows come first, so a group table cannot override an id that is already listed
    // here.
    for (const TypeText& t : kTexts)
        if (t.typeId == typeId) return &t;
    // Tables are tried in the order they were registered; if two of them hold the same id, the
    // earlier one wins.
    for (const Table& table : GroupTables())
        for (int k = 0; k < table.count; k++)
            if (table.rows[k].typeId == typeId) return &table.rows[k];
    // TypeName and TypeDescription turn this null into an empty string, so their callers get a
    // valid pointer for any id.
    return nullptr;
}
}  // namespace

// Registering is idempotent: a table is recognised by the address of its rows, not by their
// contents. A second call with the same address changes nothing, even if its count differs.
void AddTypeTexts(const TypeText* rows, int count) {
    for (const Table& table : GroupTables())
        if (table.rows == rows) return;
    GroupTables().push_back(Table{rows, count});
}

const char* TypeName(int typeId) {
    const TypeText* t = Find(typeId);
    return t ? t->name : "";
}

// An empty result does not prove the id is unknown: known rows such as 7 and 126 have an empty
// description too.
const char* TypeDescription(int typeId) {
    const TypeText* t = Find(typeId);
    return t ? t->description : "";
}

double AtoF(const char* text) { return kv::AtoF(text); }

// Null gives 0, and so does text that doesn't start with a number, so a result of 0 can't be told
// from a failed parse. Parsing stops at the first character that doesn't fit: "12abc" gives 12.
int AtoI(const char* text) { return text ? std::atoi(text) : 0; }

// Knuth-Morris-Pratt search: returns the zero-based position of the first match, or -1. An empty
// pattern or one longer than the text also gives -1, with a count of 0. The count covers building
// the border table as well as scanning the text.
int FindFirst(const CString& text, const CString& pattern, long long* comparisons) {
    const char* t = text.GetString();
    const char* p = pattern.GetString();
    const int n = text.GetLength(), m = pattern.GetLength();
    long long count = 0;
    int found = -1;
    if (m > 0 && m <= n) {
        // border[i]: length of the longest proper border of p[0..i].
        std::vector<int> border(size_t(m), 0);
        // Starts at 1 because a single character has no proper border, so border[0] stays 0. For
        // "abab" the table becomes 0, 0, 1, 2.
        for (int i = 1, k = 0; i < m; i++) {
            while (k > 0 && (++count, p[i] != p[k])) k = border[size_t(k - 1)];
            // The comma operator counts the comparison and then yields its result. When k is above
            // 0, a matching character is compared, and counted, twice: once to leave the while
            // loop and once here.
            if (++count, p[i] == p[k]) k++;
            border[size_t(i)] = k;
        }
        // k is how many pattern characters match the text ending at i. On a mismatch only k falls
        // back, through the border table, while i never moves backwards, which keeps the search
        // linear.
        for (int i = 0, k = 0; i < n; i++) {
            while (k > 0 && (++count, t[i] != p[k])) k = border[size_t(k - 1)];
            if (++count, t[i] == p[k]) k++;
            // Searching "abaabab" for "abab", k drops from 3 to 1 to 0 at i = 3, restarts at 1
            // there and reaches 4 at i = 6, giving 6 - 4 + 1 = 3. Leaving at once yields the first
            // match and keeps p[k] within the pattern.
            if (k == m) {
                found = i - m + 1;
                break;
            }
        }
    }
    // The counter is optional; pass null when only the position matters.
    if (comparisons) *comparisons = count;
    return found;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", but 1234567 gives
// "1.23457e+06". Parsing the text back may therefore not return the same float.
CString FormatG(float value) {
    CString s;
    s.Format("%g", double(value));
    return s;
}

CString FormatD(int value) {
    CString s;
    s.Format("%d", value);
    return s;
}

// Requests a redraw only when the module on display is the component's direct parent. comp itself
// must not be null.
void RedrawIfShown(CInstBase* comp) {
    CSynth* synth = comp->m_pSynth;
    // The parent is tested for null separately, since a null parent would otherwise compare equal
    // to a null current module and pass as shown.
    if (!synth || !comp->m_pParent || synth->m_pCurrentModule != comp->m_pParent) return;
    const int rect[4] = {0, 0, 0, 0};
    synth->RequestRedraw(comp, 0, rect, 1);
}

}  // namespace kvdata

// The text depends only on the type id, so a component gets its name by having a row in a table;
// without one the name is empty. The caller owns the string, and the same pointer is returned.
CString* CInstDataComponent::GetName(CString* result) {
    *result = kvdata::TypeName(GetTypeId());
    return result;
}

CString* CInstDataComponent::GetDescription(CString* result) {
    *result = kvdata::TypeDescription(GetTypeId());
    return result;
}
