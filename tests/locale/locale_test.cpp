// Number text in a host that runs a comma-decimal locale: the process calls
// setlocale(LC_ALL, "") under de_DE.UTF-8, as such a host does, and numbers still read and
// write with '.' in this thread and in another.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "codegen/AssCode.h"
#include "codegen/CodeLang.h"
#include "codegen/CompiledCode.h"
#include "codegen/EventCode.h"
#include "platform/mfc/afx.h"

namespace {

const char* const kCommaLocale = "de_DE.UTF-8";

// Sets the comma locale for the whole process from the environment. Where it is not
// installed, makes it with localedef in a folder of its own. Returns what went wrong, or "".
std::string UseCommaLocale()
{
    setenv("LC_ALL", kCommaLocale, 1);
    if (!setlocale(LC_ALL, "")) {
        static char dir[] = "/tmp/kv-locale-XXXXXX";
        if (!mkdtemp(dir)) return "no temporary folder";
        std::string cmd = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/" + kCommaLocale + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return "localedef could not make " + std::string(kCommaLocale);
        setenv("LOCPATH", dir, 1);
        if (!setlocale(LC_ALL, "")) return std::string(kCommaLocale) + " made but not accepted";
    }
    if (std::strcmp(localeconv()->decimal_point, ",") != 0) return "the locale does not use a decimal comma";
    return "";
}

class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_problem = UseCommaLocale(); }
    static void TearDownTestSuite() { setlocale(LC_ALL, "C"); }
    void SetUp() override
    {
        if (!s_problem.empty()) GTEST_SKIP() << "no comma-decimal locale: " << s_problem;
        // The host's own formatting does use the comma, so the cases below are real.
        char raw[16];
        snprintf(raw, sizeof raw, "%g", 0.5);
        ASSERT_STREQ(raw, "0,5");
    }
    // Runs the check here and in a thread of its own.
    static void HereAndInAThread(const std::function<void()>& check)
    {
        {
            SCOPED_TRACE("calling thread");
            check();
        }
        SCOPED_TRACE("second thread");
        std::thread t(check);
        t.join();
    }
    static std::string s_problem;
};
std::string CommaLocale::s_problem;

TEST_F(CommaLocale, FormattingWritesAPoint)
{
    HereAndInAThread([] {
        struct Case {
            const char* format;
            double value;
            const char* text;
        } cases[] = {
            {"%g", 0.5, "0.5"},
            {"%f", -1234567.25, "-1234567.250000"},
            {"%.10f", 0.1, "0.1000000000"},
            {"%e", 2.5e-7, "2.500000e-07"},
            {"%8.3f|", 3.14159, "   3.142|"},
        };
        for (const Case& c : cases) {
            CString s;
            s.Format(c.format, c.value);
            EXPECT_STREQ(s, c.text) << c.format;
            CString a("x=");
            a.AppendFormat(c.format, c.value);
            EXPECT_EQ(a, CString("x=") + c.text) << c.format;
        }
        CString mixed;
        mixed.Format("%d;%s;%.1f", 1000000, "1,5", 1.5);
        EXPECT_STREQ(mixed, "1000000;1,5;1.5");
        // The thread's own locale is back after formatting.
        char raw[16];
        snprintf(raw, sizeof raw, "%.1f", 1.5);
        EXPECT_STREQ(raw, "1,5");
    });
}

TEST_F(CommaLocale, ReadingTakesAPointAndStopsAtAComma)
{
    HereAndInAThread([] {
        struct Case {
            const char* text;
            double value;
            size_t used;  // characters read
        } cases[] = {
            {"0.5", 0.5, 3},         {"-12.75e2 dB", -1275.0, 8}, {"  .25", 0.25, 5},
            {"0,5", 0.0, 1},         {"1e-3", 0.001, 4},          {"abc", 0.0, 0},
            {"", 0.0, 0},
        };
        for (const Case& c : cases) {
            char* end = nullptr;
            EXPECT_EQ(kv::StrToD(c.text, &end), c.value) << c.text;
            EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
            EXPECT_EQ(kv::AtoF(c.text), c.value) << c.text;
        }
        EXPECT_EQ(kv::AtoF(nullptr), 0.0);
    });
}

// The code languages read and write their constants with a point.
TEST_F(CommaLocale, CodeLanguagesKeepTheirConstants)
{
    HereAndInAThread([] {
        std::string text = CAssEasyCode::Translate("monoout y; y = 0.5;").str();
        EXPECT_NE(text.find("=0.5000000000;"), std::string::npos) << text;

        bool ok = false;
        std::unique_ptr<CCompiledCode> code(CompileAssemblerText(text.c_str(), nullptr, 0, &ok));
        ASSERT_TRUE(ok && code) << text;
        CVar* constant = nullptr;
        for (int i = 0; i < code->GetVarCount(); ++i)
            if (CString(code->GetVar(i)->GetName()).Left(1) == "F") constant = code->GetVar(i);  // the constant
        ASSERT_NE(constant, nullptr);
        EXPECT_NE(std::string(constant->GetString()).find("=0.500000\r\n"), std::string::npos)
            << constant->GetString();

        int owner = 0;
        CCompiledCode events(reinterpret_cast<CInstBase*>(&owner), 0, 0, 0, 0);
        events.m_source = "floatin a; floatout b; a.trigger() { b = 2.5; }";
        CAssCodeSplitter::Split(&events);
        CAssEventGlobal::GetDeclarations(events.m_declarations, &events);
        events.RunTrigger("a");
        EXPECT_EQ(events.GetNamedFloat("b"), 2.5f);
    });
}

}  // namespace
