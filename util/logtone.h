#pragma once

// How a log line of the core is shown: plainly, or as something the operator must
// see (red in the window). The core names the tone; the window picks the colour.
enum class LogTone { Plain, Alert };
