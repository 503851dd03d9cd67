// kvcomponentref: writes the reference of the component types a design can hold, from the
// catalogue, as a Markdown table: type id, name, group and pins (connection types in order).
// docs/components.md is its output; a test keeps it current.
#include <cstdio>
#include <string>

#include "catalogue/ConnType.h"
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "engine/module/ComponentFactory.h"
#include "tools/cli/cli.h"

namespace {

const char kUsage[] =
    "usage: kvcomponentref --out FILE\n"
    "  writes the table of component types (type id, name, group, pins) as Markdown to FILE\n";

// "Float, Float, Trigger": the connection types of the pins, in order.
template <class Pin>
std::string Pins(const CObArray& pins) {
    std::string text;
    for (int i = 0; i < pins.GetSize(); ++i) {
        const Pin* p = static_cast<const Pin*>(pins[i]);
        std::string type = GetConnTypeName(p->m_typeId).GetString();
        if (type.empty()) type = "type " + std::to_string(p->m_typeId);
        text += (i ? ", " : "") + type;
    }
    return text.empty() ? "-" : text;
}

// Markdown table cells hold no "|".
std::string Cell(std::string text) {
    for (size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\|");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    kvcli::Args args("kvcomponentref", kUsage);
    args.Text("--out", &out);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    if (out.empty()) return args.Fail(kvcli::kExitUsage, "no --out given");
    std::string text =
        "# Component types\n\n"
        "Every type of component a design can hold, as the editor's catalogue lists it. The pins are\n"
        "the connection types of the inputs and of the outputs, in connector order; the group is the\n"
        "catalogue's category. Written by `kvcomponentref --out docs/components.md` (tools/componentref).\n\n"
        "| id | name | group | inputs | outputs |\n|---|---|---|---|---|\n";
    int count = 0;
    for (int id = 1; id < kSymbolSlots; ++id) {
        const ComponentTypeRow* row = FindComponentType(short(id));
        const CSymbol* symbol = GetSymbol(int16_t(id));
        if (!row || !row->name || !row->name[0] || !symbol) continue;
        const std::string group = symbol->m_tags.GetSize() ? symbol->m_tags[symbol->m_tags.GetSize() - 1].GetString() : "";
        text += "| " + std::to_string(id) + " | " + Cell(row->name) + " | " + Cell(group) + " | " +
                Pins<CPinSymbolIn>(symbol->m_inputs) + " | " + Pins<CPinSymbolOut>(symbol->m_outputs) + " |\n";
        ++count;
    }
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        return args.Fail(kvcli::kExitOutput, "cannot write %s", out.c_str());
    std::printf("%s: %d component types\n", out.c_str(), count);
    return kvcli::kExitOk;
}
