// Component factory: the type table, the refusals, the single-instance rule, the module
// connector kinds made by their module, and the post-construction steps.
#include "engine/module/ComponentFactory.h"
#include <cstring>
#include <map>
#include <new>
#include "catalogue/Symbol.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"
#include "platform/win/msgsink.h"

namespace {
// Type ids are stored in design files and are never renumbered.
// clang-format off
constexpr ComponentTypeRow kTypes[] = {
    // id  class                             pin  display name
    {  1, "CInstCustom",                      0, "Module"},
    {  2, "CInstAllIn",                       1, "String In"},
    {  3, "CInstAllIn",                       2, "Float In"},
    {  4, "CInstAllOut",                      1, "String Out"},
    {  5, "CInstAllOut",                      2, "Float Out"},
    {  6, "CInstXMIDIIn",                     0, "XMIDI In"},
    {  7, "CInstFloatToString",               0, "Float to String"},
    {  8, "CInstPolyToMono",                  0, "Poly to Mono"},
    {  9, "CInstXLeftOut",                    0, "XLeft Out"},
    { 10, "CInstXRightOut",                   0, "XRight Out"},
    { 11, "CInstFloat",                       0, "Float"},
    { 12, "CInstMonoTestOsc",                 0, "Mono Test"},
    { 13, "CInstMidiToPoly",                  0, "MIDI to Poly"},
    { 14, "",                                 0, ""},
    { 15, "CInstStreamAdd",                   0, "Stream Add"},
    { 16, "CInstModuleGUI",                   0, "Module GUI"},
    { 17, "CInstTriggerButton",               0, "Trigger Button"},
    { 18, "CInstMessageBox",                  0, "Message Box"},
    { 19, "CInstFloatToPoly",                 0, "Float to Poly"},
    { 20, "CInstStreamMultiply",              0, "Stream Multiply"},
    { 21, "CInstPolyDisplay",                 0, "Poly Display"},
    { 22, "CInstCode",                        0, "Assembler"},
    { 23, "CInstAllIn",                       5, "Poly In"},
    { 24, "CInstAllOut",                      5, "Poly Out"},
    { 25, "CInstMultiLineEdit",               0, "Multi-line Edit"},
    { 26, "CInstFFTDisplay",                  0, "FFT Display"},
    { 27, "CInstSawtooth",                    0, "Sawtooth"},
    { 28, "CInstADSR",                        0, "ADSR"},
    { 29, "CInstInt",                         0, "Int"},
    { 30, "CInstDelayByOneSample",            0, "Delay by One Sample"},
    { 31, "CInstEditML",                      0, "Code to Str'g"},
    { 32, "CInstRamp",                        0, "Ramp"},
    { 33, "CInstSine",                        0, "Sine"},
    { 34, "CInstMidiChord",                   0, "Midi Chord"},
    { 35, "CInstPitchToFreq",                 0, "Pitch to Freq"},
    { 36, "CInstImpulse",                     0, "Impulse"},
    { 37, "CInstFloatToTrigger",              0, "Float to Trigger"},
    { 38, "CInstPolyInvert",                  0, "Poly Invert"},
    { 39, "CInstFloatTangent",                0, "Float Tangent"},
    { 40, "CInstLowPassFilterCoeffInputs",    0, "Low Pass Filter"},
    { 41, "CInstFilterCoefficients",          0, "Filter Coefficients"},
    { 42, "CInstPolySine",                    0, "Poly Sine"},
    { 43, "CInstPolyCosine",                  0, "Poly Cosine"},
    { 44, "CInstPolyTangent",                 0, "Poly Tangent"},
    { 45, "CInstRampLFO",                     0, "Ramp LFO"},
    { 46, "CInstSineLFO",                     0, "Sine LFO"},
    { 47, "CInstLowPassFilter",               0, "Low Pass Filter"},
    { 48, "CInstFFTDisplayLogged",            0, "FFT Display (logged)"},
    { 49, "CInstEnvelope",                    0, "Envelope"},
    { 50, "CInstADSRCtrl",                    0, "ADSR Ctrl"},
    { 51, "CInstWaveDisplay",                 0, "Wave Display"},
    { 52, "CInstLogData",                     0, "Log Data"},
    { 53, "CInstFilledRoundRectangle",        0, "Filled Round Rectangle"},
    { 54, "CInstFloatToArea",                 0, "Float to Area"},
    { 55, "CInstMouseDrag",                   0, "Mouse Drag"},
    { 56, "CInstFloatMult",                   0, "Float Mult"},
    { 57, "CInstFloatMin",                    0, "Float Min"},
    { 58, "CInstFloatMax",                    0, "Float Max"},
    { 59, "CInstFloatAdd",                    0, "Float Add"},
    { 60, "CInstAllIn",                       7, "View In"},
    { 61, "CInstAllOut",                      7, "View Out"},
    { 62, "CInstLine",                        0, "Line"},
    { 63, "CInstFloatSubtract",               0, "Float Subtract"},
    { 64, "CInstIntToColour",                 0, "Int to Colour"},
    { 65, "CInstMouseArea",                   0, "Mouse Area"},
    { 66, "CInstFloatDivide",                 0, "Float Divide"},
    { 67, "CInstTriggerStop",                 0, "Trigger Stop"},
    { 68, "CInstMessageLog",                  0, "Message Log"},
    { 69, "CInstCode",                        0, ""},
    { 70, "CInstGUITest",                     0, "GUI Test"},
    { 71, "CInstSlider",                      0, "Slider"},
    { 72, "CInstSawtoothNI",                  0, "Sawtooth NI"},
    { 73, "CInstAllIn",                       4, "MIDI In"},
    { 74, "CInstAllOut",                      4, "MIDI Out"},
    { 75, "CInstAllIn",                       6, "Mono In"},
    { 76, "CInstAllOut",                      6, "Mono Out"},
    { 77, "CInstDelay",                       0, "Delay"},
    { 78, "CInstStreamMultiply",              0, "Stream Multiply"},
    { 79, "CInstLowPassFilter",               0, "Low Pass Filter"},
    { 80, "CInstAllIn",                      13, "Colour In"},
    { 81, "CInstAllOut",                     13, "Colour Out"},
    { 82, "CInstAllIn",                       8, "Area In"},
    { 83, "CInstAllOut",                      8, "Area Out"},
    { 84, "CInstTranslate",                   0, "Translate"},
    { 85, "CInstStreamMax",                   0, "Stream Max"},
    { 86, "CInstStreamMin",                   0, "Stream Min"},
    { 87, "CInstFloatContainer",              0, "Float Array"},
    { 88, "CInstString",                      0, "String"},
    { 89, "CInstMouseLDown",                  0, "Mouse LDown"},
    { 90, "CInstIntSampleAndHold",            0, "Int Sample and Hold"},
    { 91, "CInstAllIn",                       3, "Int In"},
    { 92, "CInstAllOut",                      3, "Int Out"},
    { 93, "CInstIntSwitch",                   0, "Int Switch"},
    { 94, "CInstStringSelect",                0, "String Select"},
    { 95, "CInstIntEquals",                   0, "Int Equals"},
    { 96, "CInstTextDraw",                    0, "Text"},
    { 97, "CInstFloatSwitch",                 0, "Float Switch"},
    { 98, "CInstRoundRectangle",              0, "Round Rectangle"},
    { 99, "CInstFloatPower",                  0, "Float Power"},
    {100, "CInstFloatSampleAndHold",          0, "Float Sample and Hold"},
    {101, "CInstFloatSelect",                 0, "Float Select"},
    {102, "CInstMouseDragA",                  0, "Mouse DragA"},
    {103, "CInstFileDialog",                  0, "File Dialog"},
    {104, "CInstStringSampleAndHold",         0, "String Sample and Hold"},
    {105, "CInstBitmap",                      0, "Bitmap"},
    {106, "CInstBitmapDraw",                  0, "Bitmap Draw"},
    {107, "CInstRotate",                      0, "Rotate"},
    {108, "CInstYDragAccumulate",             0, "Y Drag Accumulate"},
    {109, "CInstArc",                         0, "Arc"},
    {110, "CInstXDragAccumulate",             0, "X Drag Accumulate"},
    {111, "CInstXYDragAccumulate",            0, "XY Drag Accumulate"},
    {112, "CInstAllIn",                       9, "Trigger In"},
    {113, "CInstAllOut",                      9, "Trigger Out"},
    {114, "CInstAllIn",                      16, "Bitmap In"},
    {115, "CInstAllOut",                     16, "Bitmap Out"},
    {116, "CInstLoop",                        0, "Loop"},
    {117, "CInstString",                      0, "String"},
    {118, "CInstFloat",                       0, "Float"},
    {119, "CInstInt",                         0, "Int"},
    {120, "CInstModuleRef",                   0, ""},
    {121, "CInstModulePointer",               0, ""},
    {122, "CInstAllIn",                      19, "Pointer In"},
    {123, "CInstAllOut",                     19, "Pointer Out"},
    {124, "CInstChild",                       0, "Child"},
    {125, "CInstStringSwitch",                0, "String Switch"},
    {126, "CInstSync",                        0, "Sync"},
    {127, "CInstAdd",                         0, "Add"},
    {128, "CInstStringAdd",                   0, "String Add"},
    {129, "CInstAreaSampleAndHold",           0, "Area Sample and Hold"},
    {130, "CInstAreaToFloat",                 0, "Area To Float"},
    {131, "CInstRedrawArea",                  0, "Redraw Area"},
    {132, "CInstRedraw",                      0, "Redraw"},
    {133, "CInstAreaUnion",                   0, "Area Union"},
    {134, "CInstBusCreate",                   0, "Bus Create"},
    {135, "CInstAllIn",                      21, ""},
    {136, "CInstAllOut",                     21, ""},
    {137, "CInstSelector",                    0, "Selector"},
    {138, "CInstAllIn",                      20, "Module Input"},
    {139, "CInstAllOut",                     20, "Module Output"},
    {140, "CInstVSTPlugin",                   0, "VST plugin"},
    {141, "CInstVSTCanDo",                    0, "VST CanDo"},
    {142, "CInstVSTParameterInfo",            0, "VST Parameter"},
    {143, "CInstVSTParameterChange",          0, "VST Parameter Change"},
    {144, "CInstMIDIIn",                      0, "MIDI In"},
    {145, "CInstRunOnce",                     0, "Signal Analyser"},
    {146, "CInstGUIObject",                   0, "GUI Object"},
    {147, "CInstGraphSort",                   0, "Graph Sort"},
    {148, "CInstGraphSum",                    0, "Graph Sum"},
    {149, "CInstMultiplexer",                 0, "Multiplexer"},
    {150, "CInstKorvalumenPlugin",            0, "Korvalumen plugin"},
    {151, "CInstFrameToPolyConverter",        0, "Frame to Poly converter"},
    {152, "CInstFramesSine",                  0, "Frames Sine"},
    {153, "CInstPolyToFrameConverter",        0, "Poly to Frame converter"},
    {154, "CInstCode",                        0, "Code"},
    {155, "CInstCode",                        0, "Events"},
    {156, "CInstWaveFilePlayer",              0, "Wave File"},
    {157, "CInstSawtoothHB",                  0, "Sawtooth HB"},
    {158, "CInstASIOIn",                      0, "ASIO In"},
    {159, "CInstMonoToGraphShort",            0, "Mono to Graph"},
    {160, "CInstASIOOut",                     0, "ASIO Out"},
    {161, "CInstFramesTriangle",              0, "Frames Triangle"},
    {162, "CInstScale",                       0, "Scale"},
    {163, "CInstGraphLines",                  0, "GraphLines"},
    {164, "CInstMultiply",                    0, "Multiply"},
    {165, "CInstTriangle",                    0, "Triangle"},
    {166, "CInstMIDIControlChange",           0, "MIDI Control Change"},
    {167, "CInstSettings",                    0, "Settings"},
    {168, "CInstGraphSection",                0, "Graph Section"},
    {169, "CInstDirectSoundOut",              0, "Direct Sound Out"},
    {170, "CInstTooltipHelp",                 0, "Tooltip Help"},
    {171, "CInstColourDialog",                0, "Colour Dialog"},
    {172, "CInstBitmapArea",                  0, "Bitmap Area"},
    {173, "CInstModulus",                     0, "Modulus"},
    {174, "CInstDivide",                      0, "Divide"},
    {175, "CInstARGBtoBmp",                   0, "ARGBtoBmp"},
    {176, "CInstBmpToARGB",                   0, "BmpToARGB"},
    {177, "CInstPolyToGraph",                 0, "Poly to Graph"},
    {178, "CInstFFT",                         0, "FFT"},
    {179, "CInstTimingInfo",                  0, "Timing Info"},
    {180, "CInstSamplePosition",              0, "Sample Position"},
    {181, "CInstTicker25",                    0, "Ticker 25"},
    {182, "CInstGraphCreate",                 0, "Graph Create"},
    {183, "CInstGraphToFloat",                0, "Graph to Float"},
    {184, "CInstGraphToPoly",                 0, "Graph to Poly"},
    {185, "CInstPolyToPolyInt",               0, "Poly to PolyInt"},
    {186, "CInstPolyIntToPoly",               0, "PolyInt to Poly"},
    {187, "CInstToChildMGUIs",                0, "To Child MGUIs"},
    {188, "CInstToParentMGUI",                0, "To Parent MGUI"},
    {189, "CInstVSTParameter",                0, "VST Parameter"},
    {190, "CInstPresetManager",               0, "Preset Manager"},
    {191, "CInstPresetSave",                  0, "Preset Save"},
    {192, "CInstPresetSection",               0, "Preset Section"},
    {193, "CInstEditControl",                 0, "Edit Control"},
    {194, "CInstPopupListControl",            0, "Popup List Control"},
    {195, "CInstNorm",                        0, "Norm"},
    {196, "CInstSawtoothDB",                  0, "Sawtooth DB"},
    {197, "CInstBoolToTrueTrigger",           0, "Bool to True Trigger"},
    {198, "CInstBoolToFalseTrigger",          0, "Bool to False Trigger"},
    {199, "CInstMidiEvent",                   0, "Midi Event"},
    {200, "CInstBusExtract",                  0, "Bus Extract"},
    {201, "CInstPolyToPoly",                  0, "Poly To Poly"},
    {202, "CInstToChildPresets",              0, "To Child Presets"},
    {203, "CInstToParentManager",             0, "To Parent Manager"},
    {204, "CInstCrash",                       0, "Crash"},
    {205, "CInstPack",                        0, "Pack"},
    {206, "CInstUnpack",                      0, "Unpack"},
    {207, "CInstVSTInput",                    0, "VST input"},
    {208, "CInstFloatLess",                   0, "Float Less"},
    {209, "CInstMouseRDown",                  0, "Mouse RDown"},
    {210, "CInstKeyDown",                     0, "Key Down"},
    {211, "CInstKeyUp",                       0, "Key Up"},
    {212, "CInstNoteEqual",                   0, "Note Equal"},
    {213, "CInstMouseLUp",                    0, "Mouse LUp"},
    {214, "CInstPen",                         0, "Pen"},
    {215, "CInstFont",                        0, "Font"},
    {216, "CInstStringFormat",                0, "StringFormat"},
    {217, "CInstADSRSamplingRate",            0, "ADSR (sampling rate)"},
    {218, "CInstFilledRectangle",             0, "Filled Rectangle"},
    {219, "CInstRectangle",                   0, "Rectangle"},
    {220, "CInstFilledEllipse",               0, "Filled Ellipse"},
    {221, "CInstEllipse",                     0, "Ellipse"},
    {222, "CInstMouseMove",                   0, "Mouse Move"},
    {223, "CInstColourToInt",                 0, "Colour To Int"},
    {224, "CInstSmooth",                      0, "Smooth"},
    {225, "CInstMouseOver",                   0, "Mouse Over"},
    {226, "CInstBitmapSize",                  0, "Bitmap Size"},
    {227, "CInstMonoToFloat",                 0, "Mono to Float"},
    {228, "CInstMIDIPitchBend",               0, "MIDI Pitch Bend"},
    {229, "CInstLog",                         0, "Log"},
    {230, "CInstGraphLinesCL",                0, "GraphLinesCL"},
    {231, "CInstTriggerDiv",                  0, "Trigger Div"},
    {232, "CInstGraphMax",                    0, "Graph Max"},
    {233, "CInstMonoToGraph",                 0, "Mono to Graph"},
    {234, "CInstMIDIAftertouch",              0, "MIDI Aftertouch"},
    {235, "CInstMIDISplitter",                0, "MIDI Splitter"},
    {236, "CInstTextEntry",                   0, "Text"},
    {237, "CInstDropListControl",             0, "Drop List Control"},
    {238, "CInstFloatStack",                  0, "Float Stack"},
    {239, "CInstMidiMono",                    0, "Midi Mono"},
    {240, "CInstLog10",                       0, "Log10"},
    {241, "CInstPALines",                     0, "PALines"},
    {242, "CInstGraphToPointArray",           0, "Graph To Point Array"},
    {243, "CInstCustomParser",                0, "Custom Parser"},
    {244, "CInstRuleReal",                    0, "Rule Real"},
    {245, "CInstRuleInt",                     0, "Rule Integer"},
    {246, "CInstRuleOr",                      0, "Rule Or"},
    {247, "CInstRuleString",                  0, "Rule String"},
    {248, "CInstRuleStar",                    0, "Rule Star"},
    {249, "CInstNewLine",                     0, "New Line"},
    {250, "CInstRuleAction",                  0, "Rule Action"},
    {251, "CInstRuleAlnum",                   0, "Rule Alnum"},
    {252, "CInstRuleSequence",                0, "Rule Sequence"},
    {253, "CInstIsKeyPressed",                0, "Is Key Pressed"},
    {254, "CInstRuleAlpha",                   0, "Rule Alpha"},
    {255, "CInstRulePlus",                    0, "Rule Plus"},
    {256, "CInstNot",                         0, "Not"},
    {257, "CInstCounterAdvanced",             0, "Counter Advanced"},
    {258, "CInstAfterLoad",                   0, "After Load"},
    {259, "CInstBSwitchTrig",                 0, "BSwitchTrig"},
    {260, "CInstDebug",                       0, "Debug"},
    {261, "CInstSleep",                       0, "Sleep"},
    {262, "CInstTriggerThread",               0, "Trigger Thread"},
    {263, "CInstNoteEvent",                   0, "Note Event"},
    {264, "CInstOptionalRule",                0, "Optional Rule"},
    {265, "CInstRuleRange",                   0, "Rule Range"},
    {266, "CInstIntTransition",               0, "Int Transition"},
    {267, "CInstNoteToInt",                   0, "Note to Int"},
    {268, "CInstStateMachine",                0, "State Machine"},
    {269, "CInstBitmapArrayStore",            0, "Bitmap Array"},
    {270, "CInstBitmapGetAt",                 0, "Bitmap Get At"},
    {271, "CInstFindFiles",                   0, "Find Files"},
    {272, "CInstIntLoop",                     0, "Int Loop"},
    {273, "CInstStringGetAt",                 0, "String Get At"},
    {274, "CInstBitmapSave",                  0, "Bitmap Save"},
    {275, "CInstBitmapResize",                0, "Bitmap Resize"},
    {276, "CInstBitmapLoad",                  0, "Bitmap Load"},
    {277, "CInstSortStringArray",             0, "Sort String Array"},
    {278, "CInstBitmapDrawOn",                0, "Bitmap Draw"},
    {279, "CInstDebugString",                 0, "Debug String"},
    {280, "CInstBitmapArraySet",              0, "Bitmap Array"},
    {281, "CInstBitmapSampleAndHold",         0, "Bitmap Sample & Hold"},
    {282, "CInstBitmapCreate",                0, "Bitmap Create"},
    {283, "CInstPitchToFrequency",            0, "Pitch to Frequency"},
    {284, "CInstClockCycles",                 0, "Clock Cycles"},
    {285, "CInstCustomDialog",                0, "Custom Dialog"},
    {286, "CInstShellExecute",                0, "Shell Execute"},
    {287, "CInstTextSave",                    0, "Text Save"},
    {288, "CInstTextLoad",                    0, "Text Load"},
    {289, "CInstIntMult",                     0, "Int Mult"},
    {290, "CInstIntDivide",                   0, "Int Divide"},
    {291, "CInstIntSubtract",                 0, "Int Subtract"},
    {292, "CInstIntAdd",                      0, "Int Add"},
    {293, "CInstIntSelect",                   0, "Int Select"},
    {294, "CInstStreamDivide",                0, "Stream Divide"},
    {295, "CInstStreamSubtract",              0, "Stream Subtract"},
    {296, "CInstStreamDivide",                0, "Stream Divide"},
    {297, "CInstStreamSubtract",              0, "Stream Subtract"},
    {298, "CInstStreamAdd",                   0, "Stream Add"},
    {299, "CInstIntMax",                      0, "Int Max"},
    {300, "CInstIntMin",                      0, "Int Min"},
    {301, "CInstIntModulus",                  0, "Int Modulus"},
    {302, "CInstIntAbs",                      0, "Int Abs"},
    {303, "CInstIntInverse",                  0, "Int Inverse"},
    {304, "CInstFloatAbs",                    0, "Float Abs"},
    {305, "CInstFloatInverse",                0, "Float Inverse"},
    {306, "CInstFloatInvert",                 0, "Float Invert"},
    {307, "CInstStreamMin",                   0, "Stream Min"},
    {308, "CInstStreamMax",                   0, "Stream Max"},
    {309, "CInstIntLess",                     0, "Int Less"},
    {310, "CInstIntLessOrEqualTo",            0, "Int Less or Equal To"},
    {311, "CInstIntGreater",                  0, "Int Greater"},
    {312, "CInstIntGreaterOrEqual",           0, "Int Greater or Equal"},
    {313, "CInstFloatEquals",                 0, "Float Equals"},
    {314, "CInstStringEquals",                0, "String Equals"},
    {315, "CInstFloatLessOrEqualTo",          0, "Float Less or Equal To"},
    {316, "CInstFloatGreater",                0, "Float Greater"},
    {317, "CInstFloatGreaterOrEqual",         0, "Float Greater or Equal"},
    {318, "CInstPolyLess",                    0, "Poly Less"},
    {319, "CInstPolyLessOrEqualTo",           0, "Poly Less or Equal To"},
    {320, "CInstPolyGreater",                 0, "Poly Greater"},
    {321, "CInstPolyGreaterOrEqualTo",        0, "Poly Greater or Equal To"},
    {322, "CInstPolyLess",                    0, "Mono Less"},
    {323, "CInstPolyLessOrEqualTo",           0, "Mono Less or Equal To"},
    {324, "CInstPolyGreater",                 0, "Mono Greater"},
    {325, "CInstPolyGreaterOrEqualTo",        0, "Mono Greater or Equal To"},
    {326, "CInstCounter",                     0, "Counter"},
    {327, "CInstTimer",                       0, "Timer"},
    {328, "CInstSlide",                       0, "Slide"},
    {329, "CInstShowCursor",                  0, "Show Cursor"},
    {330, "CInstMIDIOut",                     0, "MIDI Out"},
    {331, "CInstXMIDIOut",                    0, "XMIDI Out"},
    {332, "CInstMonoOut",                     0, "Mono Out"},
    {333, "CInstMouseRUp",                    0, "Mouse RUp"},
    {334, "CInstMouseLDblClick",              0, "Mouse LDbl-click"},
    {335, "CInstMouseRDblClick",              0, "Mouse RDbl-click"},
    {336, "CInstIntArray",                    0, "Int Array"},
    {337, "CInstIntGetAt",                    0, "Int Get At"},
    {338, "CInstStringArray",                 0, "String Array"},
    {339, "CInstMidiBuffer",                  0, "Midi Buffer"},
    {340, "CInstWaveFileToMem",               0, "Wave File"},
    {341, "CInstMemToInteger",                0, "Mem to Integer"},
    {342, "CInstWaveReadStereo",              0, "Wave Read"},
    {343, "CInstMonoCounter",                 0, "Mono Counter"},
    {344, "CInstMemCreate",                   0, "Mem Create"},
    {345, "CInstWaveWriteStereo",             0, "Wave Write"},
    {346, "CInstMemGetAt",                    0, "Mem Get At"},
    {347, "CInstStereoBufferToFloatArrays",   0, "Stereo Buffer to Float Arrays"},
    {348, "CInstFloatGetAt",                  0, "Float Get At"},
    {349, "CInstWaveReadMono",                0, "Wave Read"},
    {350, "CInstFloatArray",                  0, "Float Array"},
    {351, "CInstDataBase",                    0, "DataBase"},
    {352, "CInstQuery",                       0, "Query"},
    {353, "CInstGetFields",                   0, "Get Fields"},
    {354, "CInstRecordLoop",                  0, ""},
    {355, "CInstWaveWriteMono",               0, "Wave Write"},
    {356, "CInstBiquadFrequencyResponse",     0, "Biquad Frequency Response"},
    {357, "CInstBiquadPhaseResponse",         0, "Biquad Phase Response"},
    {358, "CInstFloatArrayMult",              0, "Float Array Mult"},
    {359, "CInstFloatArrayAdd",               0, "Float Array Add"},
    {360, "CInstFloatArrayAddArray",          0, "Float Array Add Array"},
    {361, "CInstGetAt",                       0, "GetAt"},
    {362, "CInstMemToMemArray",               0, "Mem to MemArray"},
    {400, "CInstModulePropertiesGUI",         0, "Module Properties GUI"},
    {401, "CInstWirelessOutput",              0, "Wireless Output"},
    {402, "CInstWirelessInput",               0, "Wireless Input"},
    {403, "CInstColour",                      0, "Colour"},
    {404, "CInstColourSwitch",                0, "Colour Switch"},
    {405, "CInstDeveloper",                   0, "Developer"},
    {406, "CInstBoolean",                     0, "Boolean"},
    {407, "CInstFormatString",                0, "Format String"},
    {408, "CInstIndexSelector",               0, "Index Selector"},
    {409, "CInstVSTParameterArray",           0, "VST Parameter Array"},
    {410, "CInstTrig",                        0, "Sin"},
    {411, "CInstTrig",                        0, "Cos"},
    {412, "CInstFloatTangent",                0, "Float Tangent"},
    {413, "CInstTrig",                        0, "Sin Inverse"},
    {414, "CInstTrig",                        0, "Cos Inverse"},
    {415, "CInstTrig",                        0, "Tan Inverse"},
    {416, "CInstTrig",                        0, "Sinh"},
    {417, "CInstTrig",                        0, "Cosh"},
    {418, "CInstTrig",                        0, "Tanh"},
    {419, "CInstWirelessOutput",              0, "Module Wireless Output"},
    {420, "CInstViewArea",                    0, "View Area"},
    {421, "CInstViewSize",                    0, "View Size"},
    {422, "CInstGridToPixelFloat",            0, "Grid to Pixel"},
    {423, "CInstGridToPixelArea",             0, "Grid to Pixel"},
    {424, "CInstPixelToGridFloat",            0, "Pixel to Grid"},
    {425, "CInstPixelToGridArea",             0, "Pixel to Grid"},
    {426, "CInstMouseCapture",                0, "Mouse Capture"},
    {427, "CInstVSTPluginInfo",               0, "VST Plugin Info"},
    {428, "CInstClip",                        0, "Clip"},
    {431, "CInstASCIIToString",               0, "ASCII to String"},
    {432, "CInstStringToASCII",               0, "String to ASCII"},
    {433, "CInstStringExtract",               0, "String Extract"},
    {434, "CInstStringLength",                0, "String Length"},
    {435, "CInstStringFind",                  0, "String Find"},
    {436, "CInstStringSplit",                 0, "String Split"},
    {437, "CInstStringReplace",               0, "String Replace"},
    {438, "CInstStringToStringArray",         0, "String to String Array"},
    {439, "CInstBooleanAnd",                  0, "Boolean And"},
    {440, "CInstBooleanOr",                   0, "Boolean Or"},
    {441, "CInstStringArrayToString",         0, "String Array to String"},
};
// clang-format on
constexpr bool Ascending(const ComponentTypeRow* rows, size_t count) {
    // Compares each row with the one before it, so it starts at 1, and a table of no rows or one
    // row passes. The test is >= and not >, so a repeated id fails as well as a misplaced one: ids
    // 10, 10 are refused just like 11, 10.
    for (size_t k = 1; k < count; k++)
        if (rows[k - 1].typeId >= rows[k].typeId) return false;
    return true;
}
// Evaluated while compiling, so a row put in the wrong place stops the build and costs nothing at
// run time. Gaps are allowed: the ids jump from 362 to 400 and from 428 to 431, which is why an id
// cannot serve directly as an index into the table.
static_assert(Ascending(kTypes, sizeof(kTypes) / sizeof(kTypes[0])), "FindComponentType searches the ids in order");

// Descriptions that the types give themselves.
struct Description {
    // Ties a text to a row of kTypes by id. Nothing checks this pairing at build time, and
    // GetDescription walks the whole list, so these entries need no particular order. A type
    // without an entry simply has an empty description.
    short typeId;
    const char* text;
};
// clang-format off
const Description kDescriptions[] = {
    {  8, "Converts a collection of multi-channel signals into one single channel signal"},
    { 13, "Converts MIDI notes to multi-channel frequency and pitch data"},
    { 26, "Displays the FFT for a signal"},
    { 30, "Delays a signal by one single sample"},
    {140, "Hosts a VST plugin. Drag to a schematic then click to get a list of available plugins (plugin DLLs "
          "must be placed in a folder called VST inside your Korvalumen install folder"},
    {145, "Allows you to look at a portion of a signal. You specify a number of samples and then the Recalc "
          "trigger tells the component when to start the analysis.\nThe result is a graph of the samples and a "
          "graph of the number of cpu cycles used for each sample.\nThe code used to process the signal is also "
          "an output"},
    {158, "Allows you to use input data from any ASIO device connected to your PC"},
    {180, "Outputs the current song's sample position when your VST is used within a host"},
    {189, "Defines a parameter that can be automated and/or used as part of a preset"},
    {236, "Allows you to enter or view several lines of text at a time.\nUse this to provide inputs to buses or "
          "drop lists"},
    {268, "Behaves as a state machine defined by a string"},
    {401, "Wireless link output connector. This automatically creates a wireless link between itself and "
          "matching wirelss inputs below it in the module hierarchy"},
    {402, "Wireless link input connector. This automatically creates a wireless link between itself and "
          "matching wirelss outputs above it in the module hierarchy"},
    {409, "Defines an array of VST parameters that you can then automate and/or use to create presets"},
    {419, "Makes the parent module into a wireless transmitter. This automatically creates a wireless link "
          "between the parent module and matching wirelss inputs below the parent module it in the module "
          "hierarchy"},
};
// clang-format on

std::map<short, ComponentCreator>& Creators() {
    // The map is built on the first call, not at program start in file order.
    // RegisterComponentClass can therefore be called from the static initialisers of other files,
    // which may run before the globals of this one.
    static std::map<short, ComponentCreator> creators;
    return creators;
}

// Holds, for one engine, the current component of each kind that may exist only once: ids 6, 9 and
// 10. The pointers do not own anything; a null means that the kind is free to be created. The
// components of CInstStandIn enter and clear themselves through ClaimSlot and ReleaseSlot.
struct SingleSlots {
    CInstBase* xmidiIn = nullptr;
    CInstBase* xleftOut = nullptr;
    CInstBase* xrightOut = nullptr;
};
// Keyed by the engine's address, so that each engine has its own three slots and a component in
// one does not block the same kind in another. A std::map keeps its elements in place when others
// are added, and EngineSingleSlot relies on this when it hands out addresses inside them.
std::map<CSynth*, SingleSlots>& Slots() {
    static std::map<CSynth*, SingleSlots> slots;
    return slots;
}

// Tells the two directions of module connector apart by class name, since both carry a pin code.
// It is meant for rows with a pin code: there the class is either CInstAllIn or CInstAllOut, so
// false means an output. Id 3 gives true and id 5 false.
bool IsModuleInKind(const ComponentTypeRow* row) { return strcmp(row->className, "CInstAllIn") == 0; }
}  // namespace

// Assigning through the index means that a second registration for the same id replaces the first.
// The creator is looked up at the moment a component is made, so a registration affects the
// components created after it and leaves existing ones as they are.
void RegisterComponentClass(short typeId, ComponentCreator creator) { Creators()[typeId] = creator; }

// Tells whether CreateComponent would make this type with a class of its own and not with
// CInstStandIn. The answer for an ordinary type can change while the program runs, because it
// depends on the registrations made so far.
bool HasOwnClass(short typeId) {
    const ComponentTypeRow* row = FindComponentType(typeId);
    // Two cases end here: an id in one of the table's gaps, such as 380, and a reserved row with
    // an empty class name, such as 14. An empty display name does not matter: id 135 has none and
    // still passes.
    if (!row || !row->className[0]) return false;
    // Follows the same three ways of creation as CreateComponent: a pin code means that the parent
    // module makes the connector, id 1 is the module itself, and the rest need a registered
    // creator. So 2 and 1 are true at once, while 402 is true only after its registration.
    return row->pinCode || typeId == 1 || Creators().count(typeId) != 0;
}

// Binary search over kTypes, which works because the ids rise strictly. The result points into the
// static table, so it stays valid for the whole run and may be kept, as CInstStandIn does in
// m_pRow. The caller must be ready for null.
const ComponentTypeRow* FindComponentType(short typeId) {
    // Both ends are inclusive: hi is the index of the last row, not the number of rows. That is
    // why the loop runs while lo <= hi and each step moves past mid; keeping mid inside the range
    // could repeat the same step for ever.
    int lo = 0, hi = int(sizeof(kTypes) / sizeof(kTypes[0])) - 1;
    while (lo <= hi) {
        // For id 402 the probes meet the ids 201, 302, 352, 414, 401, 407, 404 and then 402 at
        // index 364. The index is far below the id because of the gap after 362, so only the id
        // read from the row may steer the search.
        int mid = (lo + hi) / 2;
        if (kTypes[mid].typeId == typeId) return &kTypes[mid];
        if (kTypes[mid].typeId < typeId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Reached when the range has become empty. For 380 the search closes in between index 361,
    // which holds id 362, and index 362, which holds id 400, and ends with lo above hi.
    return nullptr;
}

// Returns the address of the slot, not the component in it, so that one function serves the test
// in CreateComponent as well as the writes in ClaimSlot and ReleaseSlot. A null result means that
// no limit applies; a slot holding null means that the limit applies but the place is free.
CInstBase** EngineSingleSlot(CSynth* synth, int typeId) {
    // Without an engine there is nothing to be single in, so the rule is not applied. The test
    // also keeps a null key out of the map.
    if (!synth) return nullptr;
    switch (typeId) {
    // Indexing the map adds an entry with three null slots the first time an engine is seen, so
    // the first query for a new engine already finds its slots free.
    case 6: return &Slots()[synth].xmidiIn;
    case 9: return &Slots()[synth].xleftOut;
    case 10: return &Slots()[synth].xrightOut;
    // Every other type may occur any number of times. A new single-instance type needs a field in
    // SingleSlots and a case here.
    default: return nullptr;
    }
}

// Makes one component of the given type, or returns null when the request is refused or memory
// runs out. All refusals come before any object is built, except the missing parent of a
// connector, which is tested just before the module is asked. After that the sources are tried in
// a fixed order: the parent module for connectors, a registered creator, the built-in module
// class, and last CInstStandIn.
CInstBase* CreateComponent(CSynth* synth, CInstCustom* parent, short typeId, int x, int y) {
    // g_symbolCount is an exclusive limit: with a count of 442 the highest id that passes is 441.
    // Zero and negative ids are refused too, before GetSymbol sees them.
    if (typeId < 1 || typeId >= g_symbolCount) return nullptr;
    CSymbol* symbol = GetSymbol(typeId);
    if (!symbol) return nullptr;
    // Refuses a second component of kinds 6, 9 and 10 in the same engine. The test must come
    // before construction, because the constructor of CInstStandIn leaves an occupied slot alone
    // and would yield a component that is not the one in the slot.
    if (CInstBase** slot = EngineSingleSlot(synth, typeId))
        if (*slot) return nullptr;
    const ComponentTypeRow* row = FindComponentType(typeId);
    // Having a symbol is not enough: the type must also have a row with a class name. Id 14 has a
    // row but an empty class, so it can be looked up and not created.
    if (!row || !row->className[0]) return nullptr;
    // Positions are kept in one byte per axis, so the caller must pass 0 to 255. Larger values
    // wrap round: 300 becomes 44, and -1 becomes 255.
    BYTE gx = BYTE(x), gy = BYTE(y);
    try {
        // A pin code above zero marks a module connector, which belongs to the edge of a module
        // and is made by that module. This branch returns in every case, so a creator registered
        // for such an id is not consulted.
        if (row->pinCode) {
            // A connector has no meaning outside a module, and the calls below go through parent,
            // so a missing one is a refusal and not an error.
            if (!parent) return nullptr;
            // The pin code, not the type id, tells the module which data type the connector has.
            // Id 3 calls CreateAllIn with code 2, and id 5 calls CreateAllOut with the same code.
            if (IsModuleInKind(row)) return parent->CreateAllIn(row->pinCode, symbol, gx, gy);
            return parent->CreateAllOut(row->pinCode, symbol, gx, gy);
        }
        // Uses find and not the index operator, which would insert an empty creator for an
        // unregistered type and make HasOwnClass report it as registered from then on.
        auto creator = Creators().find(typeId);
        // A registered class takes precedence over everything below, including the built-in module
        // for id 1. The panel and mode steps further down are then skipped, so a class registered
        // for one of those ids has to do whatever it needs of them itself.
        if (creator != Creators().end()) return creator->second(synth, parent, symbol, gx, gy);
        // The module type works without a registration, as its class is known here.
        if (typeId == 1) return new CInstCustom(synth, parent, symbol, gx, gy);

        // Any remaining type with a valid row gets this general class, which takes its name and
        // description from the tables. Its constructor also claims the engine's slot if the type
        // has one, so that step is not repeated below.
        CInstStandIn* comp = new CInstStandIn(synth, parent, symbol, gx, gy, row);
        switch (typeId) {
        // A panel component has to be entered with its parent module, and the destructor and
        // OnRemove of CInstStandIn take it out again for the same ids, 16 and 400. A type added
        // here must be added there too, or the module would keep a pointer to a deleted component.
        // A component without a parent has no list to join.
        case 16:
            if (parent) parent->AddPanel(comp);
            break;
        // Ids 22, 69, 154 and 155 share the class name CInstCode, so the mode is what
        // distinguishes them within the class. Id 22 has no case here and keeps the mode that
        // construction gave it.
        case 69: comp->m_mode = 1; break;
        case 154: comp->m_mode = 2; break;
        case 155: comp->m_mode = 3; break;
        // These three repeat the class and display names of 88, 11 and 29: String, Float and Int.
        // The flag is what separates the two sets, since neither name does.
        case 117: case 118: case 119: comp->m_valueItemFlag = 1; break;
        case 400:
            if (parent) parent->AddPanel(comp);
            break;
        default: break;
        }
        return comp;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported in the same way as a refusal, so the caller has one
        // null test for both. Exceptions of other kinds are not caught and reach the caller.
        return nullptr;
    } catch (CMemoryException* e) {
        // MFC throws its exceptions as pointers, and whoever catches one without throwing it on
        // must call Delete on it. Both handlers are needed, as an allocation can fail with either
        // kind, depending on which operator new is in use.
        e->Delete();
        return nullptr;
    }
}

// ---------------------------------------------------------------- stand-in

CInstStandIn::CInstStandIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                           const ComponentTypeRow* row)
    : CInstBase(synth, parent, symbol, x, y), m_pRow(row) {
    // The slot is looked up through m_pRow, so the row has to be set first, as the initialiser
    // list does. Claiming here means that the next CreateComponent for the same engine and type
    // already finds the slot taken.
    ClaimSlot();
}

// Runs before the base destructor, while m_pParent and m_pSynth can still be read. It repeats the
// work of OnRemove because a component can be destroyed without having been removed first.
CInstStandIn::~CInstStandIn() {
    // The parent must still exist at this point, since the call goes through its pointer. The ids
    // are the ones that CreateComponent enters with AddPanel.
    if ((m_pRow->typeId == 16 || m_pRow->typeId == 400) && m_pParent) m_pParent->RemovePanel(this);
    // Does nothing if OnRemove has already freed the slot, or if another component has taken it
    // since.
    ReleaseSlot();
}

// Takes the engine's slot for this component if the type has one and it is free. An occupied slot
// is left as it is, so the first claimant keeps its place and a later one lives on without being
// entered. Calling it again while already entered changes nothing.
void CInstStandIn::ClaimSlot() {
    CInstBase** slot = EngineSingleSlot(m_pSynth, m_pRow->typeId);
    if (slot && !*slot) *slot = this;
}

// Frees the slot only if it holds this very component. Suppose A is removed, B is created and
// takes the slot, and then A is deleted: without the comparison, deleting A would clear B's entry,
// and CreateComponent would allow a further one beside B.
void CInstStandIn::ReleaseSlot() {
    CInstBase** slot = EngineSingleSlot(m_pSynth, m_pRow->typeId);
    if (slot && *slot == this) *slot = nullptr;
}

// Undoes the registrations while the object itself lives on, so that it can come back through
// OnInsert.
void CInstStandIn::OnRemove() {
    CInstBase::OnRemove();
    // Freeing the slot here, and not only in the destructor, allows a new component of the same
    // kind while the removed one still exists.
    ReleaseSlot();
    // The parent pointer is still used after the base class has handled the removal, so the base
    // step must leave m_pParent in place for a panel to be taken out.
    if ((m_pRow->typeId == 16 || m_pRow->typeId == 400) && m_pParent) m_pParent->RemovePanel(this);
}

// The counterpart of OnRemove, for a component that returns to its module as the same object. The
// constructor does not run again in that case, so what it registered has to be registered once
// more here.
void CInstStandIn::OnInsert() {
    CInstBase::OnInsert();
    // The slot may have been taken by another component in the meantime. ClaimSlot then leaves
    // that one in place, and this component returns without being the entered one.
    ClaimSlot();
    if (m_pRow->typeId == 16 && m_pParent) m_pParent->AddPanel(this);
}

// Takes the display name from the table row, so types that share a class can still have different
// names: ids 318 and 322 are both CInstPolyLess but read Poly Less and Mono Less. Some rows, such
// as 69, have an empty name, and the caller gets an empty string.
CString* CInstStandIn::GetName(CString* result) {
    *result = m_pRow->name;
    // The caller's own string is returned, not a new one, so nothing has to be freed and the call
    // can stand inside an expression.
    return result;
}

CString* CInstStandIn::GetDescription(CString* result) {
    // Clears what the caller's string held, as most types have no entry in the list and would
    // otherwise seem to have the old text as their description.
    result->Empty();
    // A plain walk is enough for a list this short. It does not stop at a match, so if an id were
    // entered twice the later text would win.
    for (const Description& d : kDescriptions)
        if (d.typeId == m_pRow->typeId) *result = d.text;
    return result;
}

// There is no reader for the stored data of a type that has no class of its own, so loading such a
// component is refused outright. The method does not return normally: it tells the user which type
// is concerned and then throws, and the caller has to handle the failed load.
void CInstStandIn::LoadData(CArchive&, short) {
    CString text;
    // The class name and the id both come from the table row. For type 351 the text reads:
    // Schematic Load: CInstDataBase (type 351) cannot be read by this version.
    text.Format("Schematic Load: %s (type %d) cannot be read by this version", m_pRow->className,
                int(m_pRow->typeId));
    // The box is shown before the exception is thrown, because the exception carries only a
    // general cause code and not the name of the type.
    AfxMessageBox(text, MB_OK);
    // An archive exception is what MFC's own reading functions throw, so this failure travels the
    // same way as a damaged or truncated file. Returning normally would let the caller read on
    // from the wrong position, with this component's data still unread.
    AfxThrowArchiveException(CArchiveException::badClass);
}
