// SPDX-License-Identifier: Apache-2.0
// The state records as the interface lays them in the host's buffers.
#pragma once

#include "state/records.h"
