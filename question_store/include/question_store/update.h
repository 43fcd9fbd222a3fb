// The whole update, for the program's entries and the tests: one header a
// part.
#pragma once

#include "question_store/check.h"
#include "question_store/entry_check.h"
#include "question_store/merge.h"
#include "question_store/path_relation.h"
#include "question_store/paths.h"
#include "question_store/run.h"
#include "question_store/transfer.h"
