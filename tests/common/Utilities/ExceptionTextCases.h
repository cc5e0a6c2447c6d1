// Tables of exception texts: each row builds one failure and gives the two texts it must compose.
// The support library's classes and the plugin failures above it are checked by the same rules.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"

namespace ExceptionTextCases
{

using Factory = std::function<std::unique_ptr<Exception::BaseException>()>;

template <typename T> Factory make(T prototype)
{
    return [prototype] { return std::unique_ptr<Exception::BaseException>(new T(prototype)); };
}

struct TextCase {
    const char* why;
    Factory build;
    wxString diagnostic;
    wxString user;
};

inline void expectComposedTexts(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::unique_ptr<Exception::BaseException> ex = c.build();
        EXPECT_EQ(ex->DiagnosticText(), c.diagnostic);
        EXPECT_EQ(ex->UserText(), c.user);
    }
}

// A copy rethrows as the most derived class with the same texts, composed and stored.
inline void expectCopiesRethrowTheSame(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::unique_ptr<Exception::BaseException> original = c.build();
        const std::unique_ptr<Exception::BaseException> copy(original->MakeCopy());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*original));
        try {
            copy->ThrowCopy();
        } catch (const Exception::BaseException& thrown) {
            EXPECT_EQ(typeid(thrown), typeid(*original));
            EXPECT_EQ(thrown.DiagnosticText(), c.diagnostic);
            EXPECT_EQ(thrown.UserText(), c.user);
            EXPECT_EQ(thrown.DiagMsg(), original->DiagMsg());
            EXPECT_EQ(thrown.UserMsg(), original->UserMsg());
        }
    }
}

} // namespace ExceptionTextCases
