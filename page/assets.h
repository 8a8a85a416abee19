// SPDX-License-Identifier: Apache-2.0
// The chart library and the page's own script and style, embedded by the build.
#ifndef G722_REPORT_ASSETS_H
#define G722_REPORT_ASSETS_H

namespace g722report {

extern const char kUplotJs[];
extern const char kUplotCss[];
extern const char kPageJs[];
extern const char kPageCss[];

}  // namespace g722report

#endif
