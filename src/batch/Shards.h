#pragma once

#include "tasks/TaskList.h"

#include <QProcessEnvironment>
#include <QString>

// Splitting one job's inputs over N processes, on one machine or many: every input falls
// in the same shard whatever the order of the list, the machine or the program's version.
//
// An input's key is, for an address, the address without its fragment and one final slash,
// with its scheme and host in lower case; for a start page of a site, its host (all start
// pages of one site go to one shard, and a crawl never leaves its site, so no two shards
// crawl the same pages); for a file, its absolute path. Its shard is the first 8 bytes of
// the key's SHA-256 (of its UTF-8), read as a big-endian number, modulo N.
QString ShardKey(const QString& input, TaskListMode mode);
int ShardOf(const QString& key, int count);

// "K/N" with 0 <= K < N. false with `error` set otherwise.
bool ParseShard(const QString& text, int& index, int& count, QString& error);

// The shard of this process when the scheduler gives only an index: a Kubernetes Indexed
// Job's JOB_COMPLETION_INDEX (counted from 0), or a Slurm array's SLURM_ARRAY_TASK_ID less
// `slurmBase`, the index of shard 0 (1 for an array 1-N). The task's own index names its
// shard, whichever indexes of the array were submitted, so that one failed index can be
// submitted again by itself. false with `error` set when neither is there or the index names
// no shard, and for every task of a Slurm array whose first or last index
// (SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_MAX) names none: an array 1-N read from 0 would
// convert all but shard 0 and then fail one task.
bool ShardIndexFromEnvironment(const QProcessEnvironment& environment, int count, int slurmBase,
                               int& index, QString& error);
