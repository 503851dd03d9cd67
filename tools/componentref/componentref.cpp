// kvcomponentref: writes the reference of the component types a design can hold, from the
// catalogue, as a Markdown table: type id, name, group, the class that implements the type and
// the header that declares it, and pins (connection types in order). docs/components.md is its
// output; a test keeps it current.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalogue/ConnType.h"
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "engine/module/ComponentFactory.h"
#include "tools/cli/cli.h"

namespace {

const char kUsage[] =
    "usage: kvcomponentref --out FILE [--sources DIR]\n"
    "  writes the table of component types (type id, name, group, class, header, pins) as Markdown\n"
    "  to FILE; the headers are looked up in the source tree DIR (default: the one it was built from)\n";

std::string Identifier(const std::string& line, size_t at) {
    size_t end = at;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
    return line.substr(at, end - at);
}

// The component class a header line declares: "class CInstX : ..." or "class CInstX {", a
// typedef or alias of one, or a declaring macro's first argument, "KV_..._CLASS(CInstX)" or
// "KV_DECLARE_OPERATOR(CInstX, ...)".
std::string DeclaredClass(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return "";
    std::string name;
    size_t after = 0;
    for (const char* keyword : {"class ", "struct "}) {
        if (line.compare(at, std::string(keyword).size(), keyword) != 0) continue;
        const size_t from = line.find_first_not_of(' ', at + std::string(keyword).size());
        if (from == std::string::npos) return "";
        name = Identifier(line, from);
        after = line.find_first_not_of(' ', from + name.size());
        if (after == std::string::npos || (line[after] != ':' && line[after] != '{' && line.compare(after, 5, "final") != 0))
            return "";
    }
    if (line.compare(at, 8, "typedef ") == 0) {
        // "typedef CInstBase2Of<0> CInstX;": the last name before the semicolon.
        const size_t semicolon = line.find(';', at);
        size_t from = semicolon;
        while (from != std::string::npos && from > at &&
               (std::isalnum(static_cast<unsigned char>(line[from - 1])) || line[from - 1] == '_'))
            --from;
        name = semicolon == std::string::npos ? "" : line.substr(from, semicolon - from);
    } else if (line.compare(at, 6, "using ") == 0 && line.find('=', at) != std::string::npos) {
        name = Identifier(line, at + 6);
    }
    if (name.empty() && line.compare(at, 3, "KV_") == 0) {
        const size_t open = line.find('(', at);
        if (open == std::string::npos || Identifier(line, at) != line.substr(at, open - at)) return "";
        const size_t from = line.find_first_not_of(' ', open + 1);
        if (from == std::string::npos) return "";
        name = Identifier(line, from);
        after = from + name.size();
        if (after >= line.size() || (line[after] != ',' && line[after] != ')')) return "";
    }
    return name.compare(0, 5, "CInst") == 0 ? name : "";
}

// Each component class of the engine and the families, and the header that declares it (the
// first in path order), relative to the source tree.
std::map<std::string, std::string> ClassHeaders(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> headers;
    std::error_code error;
    for (const char* folder : {"engine", "components"})
        for (fs::recursive_directory_iterator it(fs::path(root) / folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".h")
                headers.push_back(fs::relative(it->path(), root).generic_string());
    std::sort(headers.begin(), headers.end());
    std::map<std::string, std::string> found;
    for (const std::string& header : headers) {
        std::ifstream in(fs::path(root) / header);
        for (std::string line; std::getline(in, line);) {
            const std::string name = DeclaredClass(line);
            if (!name.empty()) found.emplace(name, header);
        }
    }
    return found;
}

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
    std::string out, sources = KV_SOURCE_DIR;
    kvcli::Args args("kvcomponentref", kUsage);
    args.Text("--out", &out);
    args.Text("--sources", &sources);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    if (out.empty()) return args.Fail(kvcli::kExitUsage, "no --out given");
    const std::map<std::string, std::string> headers = ClassHeaders(sources);
    std::string text =
        "# Component types\n\n"
        "Every type of component a design can hold, as the editor's catalogue lists it. The pins are\n"
        "the connection types of the inputs and of the outputs, in connector order; the group is the\n"
        "catalogue's category; the class implements the type and the header declares it (none for a\n"
        "type whose class is not written yet: the factory makes it as a stand-in). Written by\n"
        "`kvcomponentref --out docs/components.md` (tools/componentref).\n\n"
        "| id | name | group | class | header | inputs | outputs |\n|---|---|---|---|---|---|---|\n";
    int count = 0;
    for (int id = 1; id < kSymbolSlots; ++id) {
        const ComponentTypeRow* row = FindComponentType(short(id));
        const CSymbol* symbol = GetSymbol(int16_t(id));
        if (!row || !row->name || !row->name[0] || !symbol) continue;
        const std::string group = symbol->m_tags.GetSize() ? symbol->m_tags[symbol->m_tags.GetSize() - 1].GetString() : "";
        const auto header = headers.find(row->className);
        const bool own = header != headers.end();
        text += "| " + std::to_string(id) + " | " + Cell(row->name) + " | " + Cell(group) + " | " + row->className +
                " | " + (own ? "`" + header->second + "`" : std::string("-")) + " | " +
                Pins<CPinSymbolIn>(symbol->m_inputs) + " | " + Pins<CPinSymbolOut>(symbol->m_outputs) + " |\n";
        ++count;
    }
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        return args.Fail(kvcli::kExitOutput, "cannot write %s", out.c_str());
    std::printf("%s: %d component types\n", out.c_str(), count);
    return kvcli::kExitOk;
}
