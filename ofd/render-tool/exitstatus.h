#pragma once

// ofd-render's exit status, one meaning each, for one document or a batch of them.
namespace RenderTool {

constexpr int ExitUsage = 1; // bad usage, or an output that cannot be written
constexpr int ExitDamaged = 2; // a damaged or unsupported document
constexpr int ExitNotValid = 3; // a signature that does not stand as signed

} // namespace RenderTool
