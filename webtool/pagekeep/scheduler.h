// The scheduler: a thread that every few seconds asks the database service
// thread to start the schedules ("Schedule" documents of "wxconfig.sto")
// whose time has come, one job runner per schedule and never more at once
// than job_runner_limit, and only while the network answers. Also the
// schedule dialog, which schedules the page or database the user looks at.
#ifndef WEBTOOL_PAGEKEEP_SCHEDULER_H_
#define WEBTOOL_PAGEKEEP_SCHEDULER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/cairn/kvapi45.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// 0 makes the due-schedule run only count; 1 lets it start job runners.
inline std::atomic<uint16_t> jobs_network_ok{0};

// The search for due schedules (two blanks before the first '&').
inline constexpr char kDueSchedulesFormula[] =
    "Select (Form=\"Schedule\")  & Enabled=\"Enabled\" &(@Now > NextActivation)";

// Thread 'h' and its loop: waits scheduler_first_wait, then every
// scheduler_period counts the due schedules and, when some are due and the
// network answers, starts them.
void timer_thread(ThreadHandle* handle, const std::string& argument);
void timer_loop(ThreadHandle* handle);

// Opcode 32: starts the due schedules while fewer than job_runner_limit job
// runners run; returns running_job_runners, or minus the number of due
// schedules while jobs_network_ok is 0.
intptr_t run_due_schedules(ThreadHandle* handle);

// Starts the job runner for the schedule `note_id` on a thread that waits for
// it.
void spawn_job_runner(uint32_t note_id);
// Counts the runner in running_job_runners while it runs.
void run_job_waiting(std::string note_id_text);
// The job runner program (the "pagerepl" beside this program unless set).
std::string job_runner_program();
void set_job_runner_program(std::string path);

// Opcode 29: the schedule dialog for `url`. `second` is none, a return URL,
// or the method ("POST", "GET") of a request to a stored page. Returns a
// URL to redirect to (malloc'd; the caller frees it) or −1.
intptr_t schedule_page(const char* url, const char* second, ThreadHandle* handle);
intptr_t schedule_page_for_url(const char* url, ThreadHandle* handle);
// The open schedule document of `url` (a page's address, a web-replica URL
// or a database URL), or 0. The caller closes it.
KVHANDLE find_schedule_document(const char* url, ThreadHandle* handle);

// The next activation of a schedule that starts now: the suggested time
// stepped on by its distance from the old next activation until it is not
// in the past, and never earlier than now. `seconds` is that distance
// (0: now).
KVDATETIME next_activation_after(const KVDATETIME& suggested, int32_t seconds, const KVDATETIME& now);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_SCHEDULER_H_
