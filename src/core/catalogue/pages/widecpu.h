#pragma once
// Which wide instructions the processor offers the scans of pages and paths.
namespace vantaro::pages {

bool HasAvx2();
bool HasAvx512Bw();

} // namespace vantaro::pages
