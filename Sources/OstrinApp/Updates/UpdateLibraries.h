#pragma once

// Starts the libraries that the update engine uses (the transfer library and the signature library).
// Both must be started once, before any other thread runs: the application's main calls this first.
// Throws std::runtime_error when either cannot start.
void initializeUpdateLibraries();
