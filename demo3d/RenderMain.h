#pragma once
// The command line of the headless render mode.

// True when the arguments ask for --render.
bool IsRenderCommand(int argc, char** argv);
// Runs the render mode; the process exit code (0 success, 1 failure, 2 usage).
int RenderMain(int argc, char** argv);
