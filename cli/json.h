// SPDX-License-Identifier: Apache-2.0
// The JSON writer of the tool's outputs (reports, stream and call lists, the page's data):
// strings as valid UTF-8 JSON whatever bytes they hold, numbers with a fixed count of decimals
// and null where a value is not finite (JSON has no NaN or infinity).
#ifndef G722_CLI_JSON_H
#define G722_CLI_JSON_H

#include <string>
#include <type_traits>
#include <vector>

namespace g722cli {

// text as a JSON string literal: quotes, backslashes and control characters escaped, and each
// byte that is not part of well-formed UTF-8 (a file name may hold any) written as U+FFFD, so
// the JSON stays valid.
std::string json_string(const std::string &text);
// The same, also fit to stand inside an HTML <script> element: <, > and & escaped as well.
std::string json_script_string(const std::string &text);
// Whether text is well-formed UTF-8 (json_string then keeps it as it is).
bool utf8_valid(const std::string &text);

// value with `decimals` digits after the point ("%.3f"), or null when it is NaN or infinite.
std::string json_number(double value, int decimals = 3);
// true or false.
std::string json_bool(bool value);

// An array on one line of values already written as JSON: [1, 2]; json_rows is a list in a
// report (JsonObject::kDocument), one item a line, indented by four.
std::string json_array(const std::vector<std::string> &values);
std::string json_rows(const std::vector<std::string> &items);

// An object, field by field, of values already written as JSON (names written as json_string
// writes them): on one line, {"name": value, "other": value}; or as a report as a whole, one
// field a line, indented by two, and a newline at the end.
class JsonObject {
public:
    enum Layout { kLine, kDocument };
    explicit JsonObject(Layout layout = kLine) : layout_(layout) {}
    JsonObject &add(const char *name, const std::string &value);
    // A whole number, as std::to_string writes it.
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    JsonObject &add(const char *name, T value) {
        if constexpr (std::is_signed_v<T>) return add_signed(name, value);
        else return add_unsigned(name, value);
    }
    std::string text() const { return out_ + (layout_ == kLine ? "}" : "\n}\n"); }

private:
    JsonObject &add_signed(const char *name, long long value);
    JsonObject &add_unsigned(const char *name, unsigned long long value);
    Layout layout_;
    std::string out_ = "{";
    bool any_ = false;
};

}  // namespace g722cli

#endif
