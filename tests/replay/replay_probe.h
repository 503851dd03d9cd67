// What the replay tests share: the catalogue's types, a text for the types whose box shows one,
// a paint drawn directly or recorded and replayed, and a comparison of two pictures that names
// what was drawn and counts the pixels that differ.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "tests/gdiplus/probe.h"

class CInstBase;

namespace kvreplay {

// Every type id of the catalogue that makes a component of its own class.
std::vector<short> CatalogueTypes();
// "Text (236)": the type's name and id, as a failure names it.
std::string TypeName(short typeId);
// Gives a component whose box shows a text (a Text, the code components, a String) one to show;
// other components are left as they were made.
void GiveShownText(CInstBase* c);

typedef std::function<void(Gdiplus::Graphics*)> Paint;
// `paint` drawn on the canvas directly.
void DrawDirect(kvtest::Canvas& canvas, const Paint& paint);
// `paint` recorded on a graphics like the canvas's (its size and state), as the editor records.
std::shared_ptr<Gdiplus::DisplayList> Record(kvtest::Canvas& canvas, const Paint& paint);

// Whether two pictures hold the same pixels (their memory is compared first; the pixels are
// counted, with kvtest::SamePixels, only when it differs).
::testing::AssertionResult SamePicture(const std::string& what, kvtest::Canvas& expected, kvtest::Canvas& actual);

}  // namespace kvreplay
