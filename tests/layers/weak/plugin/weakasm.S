/* In assembly. */
	.weak kv_answer
