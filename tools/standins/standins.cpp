// kvstandins: lists the component types that the factory still makes as stand-ins, with
// every component family linked in as the plug-in links them. Exits 1 when there are any.
#include <cstdio>

#include "catalogue/Symbol.h"
#include "engine/module/ComponentFactory.h"
#include "tools/cli/cli.h"

int main(int argc, char** argv) {
    kvcli::Args args("kvstandins", "usage: kvstandins\n"
                                   "  lists the component types the factory still makes as stand-ins; exits 1 while\n"
                                   "  there are any\n");
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    int count = 0;
    for (short typeId = 1; typeId < g_symbolCount; ++typeId) {
        const ComponentTypeRow* row = FindComponentType(typeId);
        if (!row || !row->className[0] || HasOwnClass(typeId)) continue;
        std::printf("%3d  %-28s %s\n", typeId, row->className, row->name);
        ++count;
    }
    std::printf("%d types are made as stand-ins\n", count);
    return count ? 1 : 0;
}
