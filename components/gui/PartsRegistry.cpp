// The front-panel parts registered with the component factory: drawing primitives, drawing
// resources, mouse and keys, areas, drags and transforms, Index Selector and Trigger Button,
// the displays, and the ADSR Ctrl and Slider panels; with their display names and descriptions.
//
// Type ids are stored in design files: never renumber a row. The texts are the components'
// own, spelling included.
#include <algorithm>
#include "components/gui/AreaParts.h"
#include "components/gui/ControlPanels.h"
#include "components/gui/Displays.h"
#include "components/gui/DragAccumulators.h"
#include "components/gui/DrawResources.h"
#include "components/gui/IndexTrigger.h"
#include "components/gui/MouseKeys.h"
#include "components/gui/PartsCommon.h"
#include "components/gui/Primitives.h"
#include "components/gui/Transforms.h"

namespace kvgui {
namespace {

// Shared by rows 163 and 230, so the two graph components cannot drift apart in their description.
// An edit here changes both. The pointer is constant and set from a literal, which makes it ready
// before the constructor of g_registrar or any other run-time initialiser executes.
const char* const kGraphLinesText = "Draws a graph using straight lines in a View.";
// Names two different types: 424 converts a Float and 425 an Area. A display name is therefore no
// unique key; code that has to tell the two apart must use the type id, as FindTypeText does, and
// a user tells them apart by the description.
const char* const kPixelToGrid = "Pixel to Grid";
// The opposite direction, shared in the same way by 422 for a Float and 423 for an Area. These
// constants have to stay above kTexts, because its rows use them by name.
const char* const kGridToPixel = "Grid to Pixel";

// clang-format off
// Sorted by type id.
const TypeText kTexts[] = {
    { 17, "Trigger Button", "Sends a trigger when you click the red button"},
    { 26, "FFT Display", "Displays the FFT for a signal"},
    { 48, "FFT Display (logged)", "Displays the logged FFT for a signal"},
    { 49, "Envelope", ""},
    { 51, "Wave Display", "Displays a graph of a signal"},
    { 53, "Filled Round Rectangle", "Draws a filled rectangle with round edges"},
    { 54, "Float to Area", "Creates an Area from an x, y, width and height"},
    { 55, "Mouse Drag", "Outputs the mouse position when dragging (moving the mouse with the left-button down)"},
    { 62, "Line", "Draws a straight line in a View. The line is defined by an area. To draw lines in some directions "
                  "you may need to provide an area with a negative width or height"},
    { 64, "Int to Colour", "Specifies a colour by providing alpha (transparenecy level), red, green and blue "
                           "components"},
    { 65, "Mouse Area", "Makes an area of a View receive mouse messages. Use this to create hot-spots where you can "
                        "click and interact"},
    { 70, "GUI Test", ""},
    { 84, "Translate", "Performs a translation transformation on any GUI components connected to it"},
    { 89, "Mouse LDown", "Handles left mouse button down messages"},
    { 96, "Text", "Draws text on a View. Colour, typeface and other display properties can all be specified"},
    { 98, "Round Rectangle", "Draws a rectangle with round edges"},
    {102, "Mouse DragA", ""},
    {107, "Rotate", "Performs a rotate transformation on any GUI components connected to it.\nYou can use this to "
                    "position graphical elements on a View"},
    {108, "Y Drag Accumulate", "Manages the mapping between vertical mouse dragging and a change of value between "
                               "two limits.\nUse this to provide interaction that is only dependent on the Y-coord "
                               "motion of the mouse"},
    {109, "Arc", "Draws an arc onto a View"},
    {110, "X Drag Accumulate", "Manages the mapping between horizontal mouse dragging and a change of value between "
                               "two limits.\nUse this to provide interaction that is only dependent on the X-coord "
                               "motion of the mouse"},
    {111, "XY Drag Accumulate", "Manages the mapping between mouse dragging and change of values between two pairs "
                                "of limits.\nUse this to provide interaction that is dependent on the X and Y-coord "
                                "motion of the mouse"},
    {116, "Loop", "Runs a loop between two float values causing a draw at the View output at each stage.\nUse this "
                  "to draw several similar items in one go. For example, you can draw a list of strings using the "
                  "current loop value as an input to change position"},
    {130, "Area To Float", "Splits an Area into x, y, width and height"},
    {131, "Redraw Area", "Causes a redraw of only a specific Area of a View"},
    {132, "Redraw", "Causes a complete redraw of a View"},
    {133, "Area Union", "Calculates the smallest rectangular area that encloses the two input rectangular areas"},
    {162, "Scale", "Performs a scale transformation on any GUI components connected to it.\nYou can use this to "
                   "position graphical elements on a View"},
    {163, "GraphLines", kGraphLinesText},
    {209, "Mouse RDown", "Handles right mouse button down messages"},
    {210, "Key Down", "Handles key down events"},
    {211, "Key Up", "Handles key up events"},
    {213, "Mouse LUp", "Handles left mouse button up messages"},
    {214, "Pen", "Creates a Pen of a particular colour, thickness and style.\nStyles can be solid,dash,dot,dashdot "
                 "and dashdotdot. If you don't provide a style a solid line will be assumed"},
    {215, "Font", "Creates a Font. Typeface is the name of the font eg. \"Arial\".\nStyles can be any combination of "
                  "bold,italic,underline,strike. If you don't provide a style a Normal style will be assumed"},
    {216, "StringFormat", "Creates a StringFormat. This determines alignment options when drawing text.\nStyle flags "
                          "can be combinations of righttoleft,nowrap and vertical. If you don't provide any style "
                          "flags then left to right horizontal text with wrapping is assumed.\nAlignment can be "
                          "left,center or right for horizontal and top,center or bottom for vertical"},
    {218, "Filled Rectangle", "Draws a filled rectangle"},
    {219, "Rectangle", "Draws a rectangle"},
    {220, "Filled Ellipse", "Draws a filled ellipse"},
    {221, "Ellipse", "Draws an ellipse"},
    {222, "Mouse Move", "Outputs the mouse position when the pointer passes over a mouse area"},
    {223, "Colour To Int", "Splits a colour into alpha (transparenecy level), red, green and blue components"},
    {224, "Smooth", "Switches graphics smoothing on or off"},
    {225, "Mouse Over", "Determines whether the mouse pointer is over a defined area. Use this to create hot-spots "
                        "that trigger some event as the mouse enters or leaves them"},
    {230, "GraphLinesCL", kGraphLinesText},
    {241, "PALines", "Draws a line through an array of points"},
    {253, "Is Key Pressed", "Returns true if a particular key is currently pressed"},
    {329, "Show Cursor", "Shows or hides the mouse cursor. You can also hold the cursor position while it is hidden"},
    {333, "Mouse RUp", "Handles right mouse button up messages"},
    {334, "Mouse LDbl-click", "Handles left mouse button double-click messages"},
    {335, "Mouse RDbl-click", "Handles right mouse button double-click messages"},
    {403, "Colour", "Defines and holds colour data"},
    {404, "Colour Switch", "Outputs data from the input which most recently changed"},
    {408, "Index Selector", "Allows you to create a list of options for selecting an index. The index can then be "
                            "used to drive switching elements or other parts of your schematic\nThis component is "
                            "property enabled and, when enabled, will appear on a property panel as a drop-list"},
    {420, "View Area", "Returns the area of the input View"},
    {421, "View Size", "Returns the width and height of the input View"},
    {422, kGridToPixel, "Converts from a Float in grid squares to a Float in pixels"},
    {423, kGridToPixel, "Converts from an Area in grid squares to an Area in pixels"},
    {424, kPixelToGrid, "Converts from a Float in pixels to a Float in grid squares"},
    {425, kPixelToGrid, "Converts from an Area in pixels to an Area in grid squares"},
    {426, "Mouse Capture", "Allows you to have all mouse messages sent to a particular mouse area regardless of "
                           "whether they occur within that area.\nYou must ensure that match every start capture "
                           "with a stop capture or the mouse may become locked"},
    {428, "Clip", "Clips all drawing to a particular rectangular area"},
};

// Row order is free here, unlike in kTexts: the rows are walked from first to last and grouped by
// purpose for the reader. The type id is the only tie between the two tables, so a new part that
// takes its texts from FindTypeText needs a row in both, under the same number. Ids 50 and 71
// stand only in this table, and FindTypeText returns null for them. Each id occurs once. Make<T>
// compiles only for a class that derives from CInstBase and has the five-argument constructor.
const ClassRow kClasses[] = {
    // drawing primitives
    { 62, Make<CInstLine>}, {219, Make<CInstRectangle>}, {218, Make<CInstFilledRectangle>},
    {221, Make<CInstEllipse>}, {220, Make<CInstFilledEllipse>}, {109, Make<CInstArc>},
    { 98, Make<CInstRoundRectangle>}, { 53, Make<CInstFilledRoundRectangle>}, {241, Make<CInstPALines>},
    {163, Make<CInstGraphLines>}, {230, Make<CInstGraphLinesCL>}, { 96, Make<CInstTextDraw>},
    {428, Make<CInstClip>},
    // drawing resources
    {403, Make<CInstColour>}, {404, Make<CInstColourSwitch>}, { 64, Make<CInstIntToColour>},
    {223, Make<CInstColourToInt>}, {214, Make<CInstPen>}, {215, Make<CInstFont>}, {216, Make<CInstStringFormat>},
    // mouse and keys
    { 65, Make<CInstMouseArea>}, {225, Make<CInstMouseOver>}, { 89, Make<CInstMouseLDown>},
    {213, Make<CInstMouseLUp>}, {209, Make<CInstMouseRDown>}, {333, Make<CInstMouseRUp>},
    {334, Make<CInstMouseLDblClick>}, {335, Make<CInstMouseRDblClick>}, {222, Make<CInstMouseMove>},
    { 55, Make<CInstMouseDrag>}, {102, Make<CInstMouseDragA>}, {426, Make<CInstMouseCapture>},
    {329, Make<CInstShowCursor>}, {253, Make<CInstIsKeyPressed>}, {210, Make<CInstKeyDown>},
    {211, Make<CInstKeyUp>},
    // areas, drags and transforms
    {424, Make<CInstPixelToGridFloat>}, {425, Make<CInstPixelToGridArea>}, {422, Make<CInstGridToPixelFloat>},
    {423, Make<CInstGridToPixelArea>}, {421, Make<CInstViewSize>}, {420, Make<CInstViewArea>},
    {133, Make<CInstAreaUnion>}, { 54, Make<CInstFloatToArea>}, {130, Make<CInstAreaToFloat>},
    {110, Make<CInstXDragAccumulate>}, {108, Make<CInstYDragAccumulate>}, {111, Make<CInstXYDragAccumulate>},
    { 84, Make<CInstTranslate>}, {107, Make<CInstRotate>}, {162, Make<CInstScale>}, {116, Make<CInstLoop>},
    {224, Make<CInstSmooth>},
    // selectors and buttons
    {408, Make<CInstIndexSelector>}, { 17, Make<CInstTriggerButton>},
    // displays
    {132, Make<CInstRedraw>}, {131, Make<CInstRedrawArea>}, { 51, Make<CInstWaveDisplay>},
    { 48, Make<CInstFFTDisplayLogged>}, { 49, Make<CInstEnvelope>}, { 70, Make<CInstGUITest>},
    { 26, Make<CInstFFTDisplay>},
    // panels edited with handles
    { 50, Make<CInstADSRCtrl>}, { 71, Make<CInstSlider>},
};
// clang-format on

struct Registrar {
    // Runs while the program's static objects are initialised, since g_registrar is a
    // namespace-scope object; its construction is its whole purpose and no other code here uses
    // it. The order of such initialisers across source files is not fixed, so
    // RegisterComponentClass must not depend on another file's static object having been
    // constructed already. The rows themselves are ready, because they hold only numbers and
    // function addresses.
    Registrar() {
        // Hands over the id and the address of the Make function; no component is constructed in
        // this loop. The range-based loop takes its length from the array, so an added row is
        // registered without a count to update.
        for (const ClassRow& row : kClasses) RegisterComponentClass(row.typeId, row.create);
    }
} g_registrar;
}  // namespace

// Returns a pointer into the static table: it stays valid for the life of the program and the
// caller must not free it. Null means that the id has no row, which differs from a row with an
// empty description, such as 49, 70 or 102. CGuiPart turns null into empty texts, so the
// difference matters only to code that calls this directly. The id is taken as an int, wider than
// the short in the rows, so a large value such as 70000 is compared whole and finds nothing
// instead of wrapping onto a real id.
const TypeText* FindTypeText(int typeId) {
    // The row count comes from the array's size and follows the table as rows are added. This
    // works only while kTexts is visible as an array; through a plain pointer the division would
    // give a wrong count.
    const TypeText* end = kTexts + sizeof kTexts / sizeof *kTexts;
    // A binary search for the first row whose id is not less than typeId, which takes about six
    // comparisons for this table. It relies on the ascending order of kTexts: a row put in the
    // wrong place can become impossible to find, or hide others, without any error. The comparison
    // takes a row and a bare id, so no dummy TypeText has to be built for the search.
    const TypeText* t = std::lower_bound(kTexts, end, typeId, [](const TypeText& row, int id) { return row.typeId < id; });
    // The search gives a position, not a match, so both tests are needed. Id 500 lies past the
    // last row, 428, and yields end, which must not be dereferenced; that is why this test comes
    // first. Id 50 lands on the row for 51, and the comparison of ids rejects it. Id 132 lands on
    // its own row and returns it.
    return t != end && t->typeId == typeId ? t : nullptr;
}

}  // namespace kvgui
