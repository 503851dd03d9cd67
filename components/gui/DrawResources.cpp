// The drawing resources.
#include "components/gui/DrawResources.h"
#include <cstdlib>
#include "catalogue/DrawHelpers.h"
#include "components/data/ValueHolders.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/widgets/dialogs.h"

using namespace Gdiplus;

namespace {

// Keyword tables of the style texts: a word (upper case) and what it stands for.
struct Keyword {
    // CString::Find and the comparison with == are case-sensitive, so a word in lower case would
    // never match the upper-cased text.
    const char* word;
    int value;
};

// clang-format off
const Keyword kDashStyles[] = {  // whole text, upper-cased
    {"1", DashStyleDash}, {"DASH", DashStyleDash}, {"2", DashStyleDot}, {"DOT", DashStyleDot},
    {"3", DashStyleDashDot}, {"DASHDOT", DashStyleDashDot}, {"4", DashStyleDashDotDot},
    {"DASHDOTDOT", DashStyleDashDotDot},
};
// The values are separate bits, so adding them combines them: "bold italic" gives 1 + 2 = 3. An
// entry whose value shared a bit with another would break this.
const Keyword kFontStyles[] = {  // found anywhere, added up
    {"BOLD", FontStyleBold}, {"ITALIC", FontStyleItalic}, {"UNDERLINE", FontStyleUnderline},
    {"STRIKE", FontStyleStrikeout},
};
const Keyword kFormatFlags[] = {  // found anywhere, added up
    {"RIGHTTO", StringFormatFlagsDirectionRightToLeft}, {"VERT", StringFormatFlagsDirectionVertical},
    {"NOWRAP", StringFormatFlagsNoWrap},
};
// "CENT" covers both center and centre. "left" needs no entry: a text without a match gives 0,
// which is StringAlignmentNear.
const Keyword kHorizontal[] = {  // the first found
    {"CENT", StringAlignmentCenter}, {"RIGHT", StringAlignmentFar}, {"FAR", StringAlignmentFar},
};
// As above, "top" has no entry and falls to 0, the near edge.
const Keyword kVertical[] = {  // the first found
    {"CENT", StringAlignmentCenter}, {"BOTT", StringAlignmentFar}, {"DOWN", StringAlignmentFar},
    {"FAR", StringAlignmentFar},
};
// clang-format on

CString Upper(CString text) {
    text.MakeUpper();
    return text;
}

template <size_t N>
int AddedWords(const CString& upper, const Keyword (&words)[N]) {
    // Each table entry is looked up once, so a word repeated in the text still counts once.
    int value = 0;
    for (const Keyword& k : words)
        if (upper.Find(k.word) >= 0) value += k.value;
    return value;
}

template <size_t N>
int FirstWord(const CString& upper, const Keyword (&words)[N]) {
    // The order of the table decides, not the order in the text: "right center" gives center.
    for (const Keyword& k : words)
        if (upper.Find(k.word) >= 0) return k.value;
    return 0;
}

// A style text: 0 when empty, its number when it starts with one other than 0, else what its
// words give.
template <class Words>
int StyleText(const CString& text, Words words) {
    if (text.IsEmpty()) return 0;
    // A number is taken as it stands, so "3" as a font style means bold and italic. A leading 0
    // counts as no number, and "0 bold" still gives bold.
    if (const int n = kvgui::LeadingInt(text)) return n;
    return words(Upper(text));
}

CString InputText(CInstBase* comp, int in, int id) {
    CString text;
    comp->GetInput(in)->R2L_GetString(&text, id);
    return text;
}

// 0xAARRGGBB and the 0x00BBGGRR form of dialogs and undo records.
UINT ToColorRef(UINT argb) { return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF); }
// The 0x00BBGGRR form has no alpha, so the result is always opaque: 0x80112233 becomes 0x00332211
// and comes back as 0xFF112233.
UINT FromColorRef(UINT bgr) { return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

// In grid squares from the corner of the box. DrawSwatch and HitTestEditArea share them, which
// keeps the clickable area on the drawn swatch.
const float kSwatchX = 1.25f, kSwatchY = 2.0f, kSwatchWidth = 2.5f, kSwatchHeight = 2.0f;
}  // namespace

// ---------------------------------------------------------------- Colour

CEmbeddedModule* CInstColour::CreateEmbeddedModule() { return kvgui::BindBuiltInModule(this, 185); }

// Points at the member itself, so the colour behind the pointer changes with the next pick, load
// or restore.
UINT* CInstColour::R2L_GetColor(int, int) { return &m_colour; }

void CInstColour::DrawSwatch(Graphics* g, float x, float y, float zoom) {
    FillRoundRect(g, m_colour, x + kSwatchX * zoom, y + kSwatchY * zoom, kSwatchWidth * zoom, kSwatchHeight * zoom,
                  zoom);
}

void CInstColour::Draw(Graphics* g, float zoom, void* item, void* clip) {
    CInstPanelButtonBase::Draw(g, zoom, item, clip);
    // The box position is in grid squares here and has to be turned into pixels; DrawContents gets
    // pixels from its caller.
    if (g) DrawSwatch(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstColour::DrawContents(Graphics* g, float px, float py, float zoom) {
    CInstPanelButtonBase::DrawContents(g, px, py, zoom);
    if (g) DrawSwatch(g, px, py, zoom);
}

bool CInstColour::HitTestEditArea(float x, float y) {
    // The left and top edges belong to the swatch, the right and bottom ones do not: x from 1.25
    // to below 3.75, y from 2 to below 4.
    return x >= kSwatchX && x < kSwatchX + kSwatchWidth && y >= kSwatchY && y < kSwatchY + kSwatchHeight;
}

void CInstColour::OnMouse(CMouseEvent* event) {
    if (!event || event->m_code != 0) return;
    // Taken before the dialog runs, because the undo record further down needs the old colour
    // after m_colour has been replaced.
    const UINT old = ToColorRef(m_colour);
    CColorDialog dialog(old, 0, nullptr);
    if (dialog.DoModal() != IDOK) return;
    // The picked colour is opaque, whatever alpha the old one had; cancelling has already returned
    // and leaves the alpha alone.
    m_colour = FromColorRef(dialog.GetColor());
    kvgui::Fire(this, 0, NextId());
    // Without a synth the new colour is still kept and announced, but there is no undo record and
    // no redraw.
    if (!m_pSynth) return;
    // Both values are recorded in the 0x00BBGGRR form, the same form that SetValueStrings turns
    // back.
    if (auto* undo = dynamic_cast<CValueChangeListener*>(m_pSynth->m_pEditorWnd))
        undo->RecordValueChange(this, old, ToColorRef(m_colour), 1);
    // Only when the module being shown is the one that holds this component.
    if (m_pParent && m_pSynth->m_pCurrentModule == m_pParent) m_pSynth->RequestRedraw(nullptr, 0, nullptr, 1);
}

void CInstColour::LoadData(CArchive& ar, short version) {
    // The order of reading is fixed by the stored data: the base record or the single open flag,
    // then the four colour bytes, then whatever the older versions append.
    if (version >= 59) {
        CInstPanelButtonBase::LoadData(ar, version);
    } else {
        BYTE open = 0;
        ar >> open;
        m_bEmbeddedOpen = open ? 1 : 0;
    }
    BYTE a, r, g, b;
    ar >> a >> r >> g >> b;
    // The bytes are widened to UINT before shifting; as promoted ints, an alpha of 128 or more
    // shifted by 24 would run into the sign bit.
    m_colour = (UINT(a) << 24) | (UINT(r) << 16) | (UINT(g) << 8) | b;
    if (version >= 54 && version <= 58) {
        BYTE has = 0;
        ar >> has;
        if (has) Embedded()->Load(ar, version);
    } else if (version <= 53 && m_bEmbeddedOpen) {
        Embedded();
    }
}

void CInstColour::SaveData(CArchive& ar) {
    CInstPanelButtonBase::SaveData(ar);
    // Alpha first, as LoadData reads it; the BYTE casts cut each shifted value down to its own
    // channel.
    ar << BYTE(m_colour >> 24) << BYTE(m_colour >> 16) << BYTE(m_colour >> 8) << BYTE(m_colour);
}

void CInstColour::SetValueStrings(CStringArray& values) {
    if (values.GetSize() < 1) return;
    // Base 0 lets the prefix choose the notation: "0x332211" and "3351057" both restore
    // 0xFF112233. Text that is not a number gives 0, which is opaque black.
    m_colour = FromColorRef(UINT(std::strtoul(values[0].GetString(), nullptr, 0)));
    if (m_bEmbeddedOpen && m_pEmbedded) m_pEmbedded->L2R_TriggerId(NextId(), 0);
}

void CInstColour::OnEmbeddedChanged(int id, int) {
    // An id that was already announced is dropped, and the id is stored before anything fires, so
    // an announcement that comes back under the same id ends here.
    if (!m_pEmbedded || !m_pEmbedded->m_pModule || id == m_lastPanelId) return;
    m_lastPanelId = id;
    // A null pointer keeps the present colour; the output fires and the redraw is asked for either
    // way.
    if (const UINT* colour = m_pEmbedded->R2L_GetColor(id)) m_colour = *colour;
    kvgui::Fire(this, 0, id);
    kvgui::RedrawIfShown(this);
}

// ---------------------------------------------------------------- Colour Switch

void CInstColourSwitch::ReadSelected(int id) {
    // A stored selection other than 1 reads input 0, and an input that gives no colour leaves the
    // last one in place.
    if (const UINT* colour = GetInput(m_selected == 1 ? 1 : 0)->R2L_GetColor(id)) m_colour = *colour;
}

void CInstColourSwitch::L2R_TriggerId(int id, int in) {
    const int input = ConnIndex(in);
    // The same id is dropped only when it comes on the selected input again. If one change reaches
    // both inputs under one id, the input triggered last wins.
    if (id == m_lastId && input == m_selected) return;
    m_lastId = id;
    m_selected = BYTE(input);
    ReadSelected(id);
    kvgui::Fire(this, 0, id);
}

UINT* CInstColourSwitch::R2L_GetColor(int id, int) {
    // -1 means that no trigger or request has come yet, so the first request reads the input
    // itself. Later requests return the kept colour until a trigger selects and reads again.
    if (m_lastId == -1) {
        m_lastId = id;
        ReadSelected(id);
    }
    return &m_colour;
}

// The archive holds only the selection, so the colour has to be fetched from the input after
// loading. m_lastId stays as it is, and the first request still reads afresh.
void CInstColourSwitch::AfterLoad() { ReadSelected(NextId()); }

void CInstColourSwitch::LoadData(CArchive& ar, short) { ar >> m_selected; }

void CInstColourSwitch::SaveData(CArchive& ar) { ar << m_selected; }

// ---------------------------------------------------------------- Int to Colour, Colour To Int

UINT* CInstIntToColour::R2L_GetColor(int id, int) {
    // The mask keeps a channel from spilling into its neighbour: 256 becomes 0 and -1 becomes 255.
    const UINT a = UINT(GetInput(0)->R2L_GetInt(id)) & 0xFF, r = UINT(GetInput(1)->R2L_GetInt(id)) & 0xFF;
    const UINT g = UINT(GetInput(2)->R2L_GetInt(id)) & 0xFF, b = UINT(GetInput(3)->R2L_GetInt(id)) & 0xFF;
    // Inputs 255, 16, 32 and 48 give 0xFF102030. The colour is worked out on each request, so a
    // trigger only has to be passed on.
    m_colour = (a << 24) | (r << 16) | (g << 8) | b;
    return &m_colour;
}

void CInstIntToColour::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }

int CInstColourToInt::R2L_GetInt(int id, int out) {
    const UINT* colour = GetInput(0)->R2L_GetColor(id);
    const int channel = ConnIndex(out);
    if (!colour || channel < 0 || channel > 3) return 0;
    // Output 0 shifts by 24 for alpha, output 3 by 0 for blue. For 0xFF102030, output 1 shifts by
    // 16 and gives 0x10, which is 16.
    return int((*colour >> (24 - 8 * channel)) & 0xFF);
}

void CInstColourToInt::L2R_TriggerId(int, int) {
    for (int out = 0; out < 4; out++) kvgui::Fire(this, out, NextId());
}

// ---------------------------------------------------------------- Pen

CInstPen::~CInstPen() { delete m_pHolder; }

DashStyle CInstPen::StyleOf(const CString& text) {
    // The whole text has to match, unlike the word searches of Font and StringFormat: "dashed", or
    // "dash" with a space before it, gives a solid line.
    const CString upper = Upper(text);
    for (const Keyword& k : kDashStyles)
        if (upper == k.word) return DashStyle(k.value);
    return DashStyleSolid;
}

CPenHolder* CInstPen::R2L_GetPen(int id, float scale, int) {
    const UINT* colour = GetInput(0)->R2L_GetColor(id);
    float width = GetInput(1)->R2L_GetFloat(id) * scale;
    // Written as a negated test so that a width that is not a number also gets the default. At a
    // scale of 20, a thickness of 0.5 gives 10 and a thickness of 0 gives 4.
    if (!(width > 0.0f)) width = scale * 0.2f;
    const DashStyle style = StyleOf(InputText(this, 2, id));
    if (!m_pHolder) m_pHolder = new CPenHolder;
    // The inputs have all been read by now, so the earlier pen is given up only just before its
    // replacement is made. The holder itself stays the same from request to request.
    m_pHolder->Reset();
    // Without a colour from input 0 the pen is opaque black.
    m_pHolder->m_pPen = new Pen(Color(colour ? *colour : 0xFF000000), width);
    m_pHolder->m_pPen->SetDashStyle(style);
    m_pHolder->m_status = m_pHolder->m_pPen->GetLastStatus();
    return m_pHolder;
}

void CInstPen::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }

// ---------------------------------------------------------------- Font

CInstFont::~CInstFont() { delete m_pHolder; }

int CInstFont::StyleOf(const CString& text) {
    return StyleText(text, [](const CString& upper) { return AddedWords(upper, kFontStyles); });
}

CFontHolder* CInstFont::R2L_GetFont(int id, float scale, int) {
    CString face = InputText(this, 0, id);
    if (face.IsEmpty()) face = "Arial";
    float size = GetInput(1)->R2L_GetFloat(id) * scale;
    // Catches a size that is not a number as well; the fallback is one grid square at the present
    // scale.
    if (!(size > 0.0f)) size = scale;
    const int style = StyleOf(InputText(this, 2, id));
    if (!m_pHolder) m_pHolder = new CFontHolder;
    m_pHolder->Reset();
    const std::wstring wide = kv::AnsiToWide(face.GetString(), face.GetLength());
    FontFamily family(wide.c_str());
    // UnitPixel because size already contains the scale; any other unit would scale it a second
    // time.
    m_pHolder->m_pFont = new Font(&family, size, style, UnitPixel);
    // The status is kept with the font, so a failed creation can be told from the holder.
    m_pHolder->m_status = m_pHolder->m_pFont->GetLastStatus();
    return m_pHolder;
}

void CInstFont::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }

// ---------------------------------------------------------------- StringFormat

CInstStringFormat::~CInstStringFormat() { delete m_pHolder; }

int CInstStringFormat::FlagsOf(const CString& text) {
    return StyleText(text, [](const CString& upper) { return AddedWords(upper, kFormatFlags); });
}

int CInstStringFormat::AlignmentOf(const CString& text, bool vertical) {
    // Numbers follow the StringAlignment values on either axis: 1 is center, 2 is right or bottom.
    // The direction matters only for words.
    return StyleText(text, [vertical](const CString& upper) {
        return vertical ? FirstWord(upper, kVertical) : FirstWord(upper, kHorizontal);
    });
}

CStringFormatHolder* CInstStringFormat::R2L_GetStringFormat(int id, int) {
    const int flags = FlagsOf(InputText(this, 0, id));
    const int horizontal = AlignmentOf(InputText(this, 1, id), false);
    const int vertical = AlignmentOf(InputText(this, 2, id), true);
    if (!m_pHolder) m_pHolder = new CStringFormatHolder;
    m_pHolder->Reset();
    StringFormat* format = new StringFormat(0, LANG_NEUTRAL);
    // Sets the whole flag word, not single bits: "vertical nowrap" gives 2 + 4096 = 4098, and an
    // empty text clears all flags.
    format->SetFormatFlags(flags);
    format->SetAlignment(StringAlignment(horizontal));
    format->SetLineAlignment(StringAlignment(vertical));
    m_pHolder->m_pFormat = format;
    m_pHolder->m_status = format->GetLastStatus();
    return m_pHolder;
}

void CInstStringFormat::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }
