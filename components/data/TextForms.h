// Text forms of the drawing values a String understands: areas, colours (with the
// colour keywords), pens, fonts and string formats.
#pragma once
#include "components/data/ValueHolders.h"
#include "engine/ValueTypes.h"

namespace kvdata {
// "x,y,w,h": the last field takes what remains ("1,2" gives 1, 0, 0, 2).
CAreaF ParseAreaText(const CString& text);
// "(a:r:g:b)" or a colour keyword, upper-cased, not trimmed; 0xFFFFFFFF otherwise.
UINT ParseColourText(const CString& text);
// The value of the text last parsed, parsed again only when the text changes: a panel's paint
// reads a String's area and colour on every redraw while the text stays the same, and the
// number conversions were most of what the paint's read of the design cost.
template <class T, T (*Parse)(const CString&)>
class LastParsed {
public:
    const T& Of(const CString& text) {
        if (!m_parsed || text != m_text) {
            m_value = Parse(text);
            m_text = text;
            m_parsed = true;
        }
        return m_value;
    }

private:
    CString m_text;
    T m_value{};
    bool m_parsed = false;
};
using LastParsedArea = LastParsed<CAreaF, ParseAreaText>;
using LastParsedColour = LastParsed<UINT, ParseColourText>;
// "colour,width,style": the colour goes to *colour (kept from the last parse when the
// text is empty); width in grid squares times the zoom.
void BuildPen(const CString& text, float zoom, UINT* colour, CPenHolder* holder);
// "family,size,style": size in grid squares times the zoom, in pixels.
void BuildFont(const CString& text, float zoom, CFontHolder* holder);
// "flags,alignment,line alignment".
void BuildStringFormat(const CString& text, CStringFormatHolder* holder);
// Dash style of a pen text's third item (0 solid .. 4 dash-dot-dot).
int ParseDashStyle(CString item);
// The text of a MIDI message ("NOTEON note=60 vel=100 ch=1", ...); false for a status without
// one (the text is then left as it was).
bool MidiMessageText(short status, short channel, short data1, short data2, CString* text);
}  // namespace kvdata
