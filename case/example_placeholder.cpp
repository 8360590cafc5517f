// The example case's generated routines are added with the time-step loop.
