#pragma once
// Model storage (STOR, STORL, STORI, STORF, STORC), case storage (STOL..STOC), run-time constants (RTC*), transformer storage (STXFR*), their pointers, output channels, controls.

namespace kalvo {

}  // namespace kalvo
