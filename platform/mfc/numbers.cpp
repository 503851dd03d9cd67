/*
 * Parses numbers and switches the calling thread through one shared "C" locale object, made on
 * first use and kept for the life of the process; if it cannot be made, the locale in force
 * applies.
 */
#include "platform/mfc/numbers.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kv {
namespace {
locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}
}  // namespace

double StrToD(const char* text, char** end) {
    if (!text) {
        if (end) *end = nullptr;
        return 0.0;
    }
    return CLocale() ? strtod_l(text, end, CLocale()) : strtod(text, end);
}

CLocaleScope::CLocaleScope() : m_previous(CLocale() ? uselocale(CLocale()) : nullptr) {}

CLocaleScope::~CLocaleScope() {
    // Null when the constructor switched nothing, so nothing is put back.
    if (m_previous) uselocale(locale_t(m_previous));
}

}  // namespace kv
