#pragma once
// Placeholder: the command-tree engine.
