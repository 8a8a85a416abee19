// SPDX-License-Identifier: Apache-2.0
// The JSON writer of the tool's outputs (reports, stream and call lists, the page's data):
// strings as valid UTF-8 JSON whatever bytes they hold, numbers with a fixed count of decimals
// and null where a value is not finite (JSON has no NaN or infinity).
#ifndef G722_CLI_JSON_H
#define G722_CLI_JSON_H

#include <string>
#include <utility>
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

// An array or an object on one line, of values already written as JSON: [1, 2] and
// {"name": value, "other": value}; the names are written as json_string writes them.
using JsonFields = std::vector<std::pair<std::string, std::string>>;
std::string json_array(const std::vector<std::string> &values);
std::string json_object(const JsonFields &fields);
// A report as a whole: one field a line, indented by two, and a newline at the end; json_rows
// is a list in such a report, one item a line, indented by four.
std::string json_document(const JsonFields &fields);
std::string json_rows(const std::vector<std::string> &items);

}  // namespace g722cli

#endif
