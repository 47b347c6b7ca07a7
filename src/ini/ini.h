#pragma once
// Placeholder: the settings-dialect reader.
